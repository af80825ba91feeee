#include "client/mapping/ignoreindex.h"

#include <algorithm>

#include "client/mapping/ignore.h"
#include "support/base/strbuf.h"

namespace {

constexpr int KeyBytes = 3;

std::string Folded(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(StrPtr::Fold(static_cast<unsigned char>(c)));
    return out;
}

// The bytes of a run of literal and slash elements.
std::string RunText(const MapPattern& p, int from, int to)
{
    std::string s;
    for (int i = from; i < to; ++i)
        s += p.Element(i).c;
    return s;
}

}  // namespace

IgnoreIndex::IgnoreIndex(const IgnorePtrArray& rules)
{
    for (int i = 0; i < rules.Count(); ++i) {
        const IgnoreRule* r = rules.Rule(i);
        if (!r->IsMarker() && !r->pattern.Unusable())
            File(r->pattern, i);
    }
}

void IgnoreIndex::File(const MapPattern& p, int position)
{
    // A match ends with the pattern's closing literal run (the whole
    // pattern when it has no wildcard).
    const int end = p.End();
    int tailFrom = p.HasWildcard() ? p.TailStart() : 0;
    if (end > tailFrom) {
        int from = std::max(tailFrom, end - KeyBytes);
        Add(byEnd, Folded(RunText(p, from, end)), position);
        return;
    }
    // Otherwise a literal run closed by a slash ends a directory name of
    // every path it matches: the last such run is filed by its last bytes.
    for (int i = end - 1; i > 0; --i) {
        if (p.Element(i).kind != ME_SLASH || p.Element(i - 1).kind != ME_LITERAL)
            continue;
        int from = i - 1;
        while (from > 0 && from > i - KeyBytes && p.Element(from - 1).kind == ME_LITERAL)
            --from;
        Add(byDirEnd, Folded(RunText(p, from, i)), position);
        return;
    }
    always.push_back(position);
}

void IgnoreIndex::Add(Buckets& to, std::string key, int position) { to[std::move(key)].push_back(position); }

void IgnoreIndex::Take(const Buckets& from, std::string_view key, std::vector<int>* out)
{
    auto it = from.find(key);
    if (it != from.end())
        out->insert(out->end(), it->second.begin(), it->second.end());
}

void IgnoreIndex::Candidates(std::string_view path, std::vector<int>* out) const
{
    out->assign(always.begin(), always.end());
    std::string folded = Folded(path);
    std::string_view f(folded);
    for (size_t n = 1; n <= KeyBytes && n <= f.size(); ++n)
        Take(byEnd, f.substr(f.size() - n), out);
    if (!byDirEnd.empty()) {
        for (size_t start = 0; start < f.size();) {
            size_t slash = f.find('/', start);
            if (slash == std::string_view::npos)
                break;
            for (size_t n = 1; n <= KeyBytes && n <= slash - start; ++n)
                Take(byDirEnd, f.substr(slash - n, n), out);
            start = slash + 1;
        }
    }
    std::sort(out->begin(), out->end());
    out->erase(std::unique(out->begin(), out->end()), out->end());
}
