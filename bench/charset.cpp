// UTF-8 to UTF-16 and back over 64 MiB of mixed text, against glibc iconv
// on the same text in the same run.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <random>
#include <string>
#include <vector>

#include "support/charsetcvtutf.h"

namespace {

constexpr size_t kTextSize = 64u << 20;

// Lines of several scripts, shuffled: mostly ASCII with accented Latin,
// Greek, Cyrillic, CJK and a few astral characters.
const std::string& MixedText()
{
    static const std::string text = [] {
        const char* lines[] = {
            "The quick brown fox jumps over the lazy dog; version 2 of the layer file.\n",
            "Caf\xC3\xA9 cr\xC3\xA8me br\xC3\xBBl\xC3\xA9" "e, na\xC3\xAFve fa\xC3\xA7" "ade, \xC3\xBC" "ber Stra\xC3\x9F" "e.\n",
            "\xCE\x93\xCE\xB5\xCE\xB9\xCE\xAC \xCF\x83\xCE\xBF\xCF\x85 \xCE\xBA\xCF\x8C\xCF\x83\xCE\xBC\xCE\xB5, "
            "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xD0\xBC\xD0\xB8\xD1\x80\n",
            "\xE4\xB8\xAD\xE6\x96\x87\xE6\xB5\x8B\xE8\xAF\x95\xE3\x80\x81\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"
            "\xE3\x81\xAE\xE3\x83\x86\xE3\x82\xAD\xE3\x82\xB9\xE3\x83\x88 layer-01.psd\n",
            "//depot/art/textures/stone_wall_diffuse_4k.psd#12 - edit change 4711 (binary+l)\n",
            "Emoji \xF0\x9F\x98\x80 and \xF0\x9F\x8E\xA8 in a description, \xF0\x9D\x84\x9E music.\n",
            "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4 \xED\x85\x8D\xEC\x8A\xA4\xED\x8A\xB8 and plain words again.\n",
        };
        std::mt19937 rng(42);
        std::string s;
        s.reserve(kTextSize + 256);
        while (s.size() < kTextSize)
            s += lines[rng() % (sizeof lines / sizeof lines[0])];
        s.resize(kTextSize);
        // Do not end inside a character.
        while ((static_cast<unsigned char>(s.back()) & 0xC0) == 0x80 || static_cast<unsigned char>(s.back()) >= 0xC0)
            s.pop_back();
        return s;
    }();
    return text;
}

const std::string& Utf16Text()
{
    static const std::string text = [] {
        CharSetCvtUTF816 cvt(1, 0);
        const std::string& in = MixedText();
        int len = 0;
        char* p = cvt.ConvertToNew(in.data(), static_cast<int>(in.size()), &len);
        std::string s(p, len);
        delete[] p;
        return s;
    }();
    return text;
}

void RunTarn(benchmark::State& state, CharSetCvt& cvt, const std::string& in, size_t outSize)
{
    std::vector<char> out(outSize);
    for (auto _ : state) {
        const char* s = in.data();
        char* t = out.data();
        cvt.ClearError();
        cvt.ConvertStep(s, in.data() + in.size(), t, out.data() + out.size());
        if (s != in.data() + in.size())
            state.SkipWithError("conversion stopped early");
        benchmark::DoNotOptimize(t);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(in.size()));
}

void RunIconv(benchmark::State& state, const char* to, const char* from, const std::string& in, size_t outSize)
{
    iconv_t cd = iconv_open(to, from);
    std::vector<char> out(outSize);
    for (auto _ : state) {
        char* s = const_cast<char*>(in.data());
        size_t left = in.size();
        char* t = out.data();
        size_t room = out.size();
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        if (iconv(cd, &s, &left, &t, &room) == static_cast<size_t>(-1) || left)
            state.SkipWithError("iconv stopped early");
        benchmark::DoNotOptimize(t);
    }
    iconv_close(cd);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(in.size()));
}

void Utf8ToUtf16_Tarn(benchmark::State& state)
{
    CharSetCvtUTF816 cvt(1, 0);
    RunTarn(state, cvt, MixedText(), Utf16Text().size());
}

void Utf8ToUtf16_Iconv(benchmark::State& state)
{
    RunIconv(state, "UTF-16LE", "UTF-8", MixedText(), Utf16Text().size());
}

void Utf16ToUtf8_Tarn(benchmark::State& state)
{
    CharSetCvtUTF168 cvt(1, 0);
    RunTarn(state, cvt, Utf16Text(), MixedText().size());
}

void Utf16ToUtf8_Iconv(benchmark::State& state)
{
    RunIconv(state, "UTF-8", "UTF-16LE", Utf16Text(), MixedText().size());
}

BENCHMARK(Utf8ToUtf16_Tarn)->Unit(benchmark::kMillisecond);
BENCHMARK(Utf8ToUtf16_Iconv)->Unit(benchmark::kMillisecond);
BENCHMARK(Utf16ToUtf8_Tarn)->Unit(benchmark::kMillisecond);
BENCHMARK(Utf16ToUtf8_Iconv)->Unit(benchmark::kMillisecond);

}  // namespace
