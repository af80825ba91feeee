#include "support/diff/diffsearch.h"

#include <algorithm>

#if defined(__x86_64__) || defined(_M_X64)
#include <immintrin.h>
#endif

namespace {

// Lanes of one AVX2 pass: eight diagonals of a parity.
constexpr int kLanes = 8;

#if defined(__x86_64__) || defined(_M_X64)
const bool haveAvx2 = __builtin_cpu_supports("avx2");
#endif

}  // namespace

void DiffSearch::Vectors::Size(int costLimit)
{
    // Diagonals -costLimit - 1 to costLimit + 1 (the guards), and room for
    // a pass's last lanes past them.
    offset = costLimit + 2;
    half = costLimit + 4 + 2 * kLanes;
    forward.assign(2 * static_cast<size_t>(half), 0);
    backward.assign(forward.size(), 0);
}

void DiffSearch::Vectors::Release()
{
    forward.assign(1, 0);
    forward.shrink_to_fit();
    backward.assign(1, 0);
    backward.shrink_to_fit();
}

DiffSearch::DiffSearch(Vectors& v, const int32_t* ha, const int32_t* hb, int a0, int b0, int a1, int b1)
    : ha(ha), hb(hb), a0(a0), b0(b0), a1(a1), b1(b1), delta((a1 - a0) - (b1 - b0)),
      forward{v.forward.data(), v.forward.data() + v.half},
      backward{v.backward.data(), v.backward.data() + v.half}, offset(v.offset)
{
}

// Most diagonals of a search end where they start: the first pair is
// tested before any loop is set up.
int DiffSearch::ForwardSlide(int x, int k) const
{
    int y = x - a0 - k + b0;
    if (x >= a1 || y >= b1 || ha[x] != hb[y])
        return x;
    for (++x, ++y; x < a1 && y < b1 && ha[x] == hb[y]; ++y)
        ++x;
    return x;
}

int DiffSearch::BackwardSlide(int x, int k) const
{
    int y = x - a1 - k + b1;
    if (x <= a0 || y <= b0 || ha[x - 1] != hb[y - 1])
        return x;
    for (--x, --y; x > a0 && y > b0 && ha[x - 1] == hb[y - 1]; --y)
        --x;
    return x;
}

template <bool Back, bool Meet>
int DiffSearch::Range(int from, int to)
{
    for (int k = from; k <= to; k += 2) {
        if (Back) {
            const int x = BackwardSlide(BackwardStart(k), k);
            if (Meet && Forward(k + delta) >= x)
                return k;
            Backward(k) = x;
        } else {
            const int x = ForwardSlide(ForwardStart(k), k);
            if (Meet && x >= Backward(k - delta))
                return k;
            Forward(k) = x;
        }
    }
    return to + 2;
}

#if defined(__x86_64__) || defined(_M_X64)

// Eight diagonals a pass: their starts from two loads of the neighbours'
// reaches, the first pair of each snake from two gathers, and only the
// diagonals whose first pair is equal followed one by one. Backward mirrors
// forward: the nearer neighbour, the box's start as the bound, the pair
// before the position, and the meeting the other way round.
template <bool Back, bool Meet>
__attribute__((target("avx2"))) int DiffSearch::RangeAvx2(int from, int to)
{
    int* const* mine = Back ? backward : forward;
    int* const* theirs = Back ? forward : backward;
    const int* before = mine[(from - 1) & 1];
    int* reach = mine[from & 1];
    const int across = Back ? delta : -delta;
    const int* other = theirs[(from + across) & 1];
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i steps = _mm256_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14);
    const __m256i end = _mm256_set1_epi32(to + 1);
    const __m256i boundA = _mm256_set1_epi32(Back ? a0 : a1), boundB = _mm256_set1_epi32(Back ? b0 : b1);
    const __m256i shift = _mm256_set1_epi32(Back ? b1 - a1 : b0 - a0);
    const __m256i zero = _mm256_setzero_si256();
    alignas(32) int lanes[kLanes];
    for (int k = from; k <= to; k += 2 * kLanes) {
        const int* n = before + ((k - 1 + offset) >> 1);
        const __m256i lower = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(n));
        const __m256i upper = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(n + 1));
        __m256i x = Back ? _mm256_min_epi32(lower, _mm256_sub_epi32(upper, one))
                         : _mm256_max_epi32(_mm256_add_epi32(lower, one), upper);
        const __m256i ks = _mm256_add_epi32(_mm256_set1_epi32(k), steps);
        const __m256i live = _mm256_cmpgt_epi32(end, ks);
        const __m256i y = _mm256_sub_epi32(_mm256_add_epi32(x, shift), ks);
        const __m256i inside = _mm256_and_si256(
            live, Back ? _mm256_and_si256(_mm256_cmpgt_epi32(x, boundA), _mm256_cmpgt_epi32(y, boundB))
                       : _mm256_and_si256(_mm256_cmpgt_epi32(boundA, x), _mm256_cmpgt_epi32(boundB, y)));
        const __m256i at = Back ? _mm256_sub_epi32(x, one) : x;
        const __m256i atB = Back ? _mm256_sub_epi32(y, one) : y;
        const __m256i hx = _mm256_mask_i32gather_epi32(zero, ha, at, inside, 4);
        const __m256i hy = _mm256_mask_i32gather_epi32(zero, hb, atB, inside, 4);
        const __m256i same = _mm256_and_si256(inside, _mm256_cmpeq_epi32(hx, hy));
        if (unsigned equal = _mm256_movemask_ps(_mm256_castsi256_ps(same))) {
            _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), x);
            for (; equal; equal &= equal - 1) {
                const int j = __builtin_ctz(equal);
                lanes[j] = Back ? BackwardSlide(lanes[j], k + 2 * j) : ForwardSlide(lanes[j], k + 2 * j);
            }
            x = _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes));
        }
        if (Meet) {
            const __m256i there =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(other + ((k + across + offset) >> 1)));
            // Forward meets where x >= there, backward where there >= x.
            const __m256i apart = Back ? _mm256_cmpgt_epi32(x, there) : _mm256_cmpgt_epi32(there, x);
            if (const unsigned met = _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_andnot_si256(apart, live))))
                return k + 2 * __builtin_ctz(met);
        }
        _mm256_maskstore_epi32(reach + ((k + offset) >> 1), live, x);
    }
    return to + 2;
}

#endif

namespace {

// A step over from..to checked only within lo..hi: the unchecked range
// before, the checked one, the unchecked one after.
template <class Range>
int StepInRanges(int from, int to, int lo, int hi, Range range)
{
    lo = std::max(lo, from);
    hi = std::min(hi, to);
    if (lo > hi)
        return range(std::false_type{}, from, to);
    range(std::false_type{}, from, lo - 2);
    const int met = range(std::true_type{}, lo, hi);
    if (met <= hi)
        return met;
    return range(std::false_type{}, hi + 2, to);
}

}  // namespace

template <bool Back>
int DiffSearch::Step(int from, int to, int lo, int hi)
{
    return StepInRanges(from, to, lo, hi, [&](auto meet, int f, int t) {
        constexpr bool Meet = decltype(meet)::value;
#if defined(__x86_64__) || defined(_M_X64)
        if (haveAvx2)
            return RangeAvx2<Back, Meet>(f, t);
#endif
        return Range<Back, Meet>(f, t);
    });
}

int DiffSearch::ForwardStep(int from, int to, int lo, int hi) { return Step<false>(from, to, lo, hi); }

int DiffSearch::BackwardStep(int from, int to, int lo, int hi) { return Step<true>(from, to, lo, hi); }
