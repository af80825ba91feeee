// Character-set conversions against glibc iconv on the same text in the same
// run, paired (see paired.h): UTF-8 to UTF-16 and back over mixed text and
// over CJK-heavy texts (Japanese, Chinese, Korean, and CJK dense with
// ASCII words), UTF-8 to Shift-JIS (iconv's CP932) and back over Japanese
// text, UTF-8 to cp1251 and back over Russian text, to ISO 8859-1 and back
// over French and German text, and UTF-8 to cp936 and back over Chinese
// text. Every case first checks that both give the same bytes.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/paired.h"
#include "support/charset/charsetcvt.h"
#include "support/charset/charsetcvtutf.h"

namespace {

constexpr size_t kTextSize = 32u << 20;

// Lines drawn at random until the text is kTextSize, never ending inside a
// character.
std::string Shuffled(const std::vector<std::string>& lines, unsigned seed)
{
    std::mt19937 rng(seed);
    std::string s;
    s.reserve(kTextSize + 256);
    while (s.size() < kTextSize)
        s += lines[rng() % lines.size()];
    s.resize(kTextSize);
    while ((static_cast<unsigned char>(s.back()) & 0xC0) == 0x80 || static_cast<unsigned char>(s.back()) >= 0xC0)
        s.pop_back();
    return s;
}

// Mostly ASCII with accented Latin, Greek, Cyrillic, CJK and a few astral
// characters.
const std::string& MixedText()
{
    static const std::string text = Shuffled(
        {
            "The quick brown fox jumps over the lazy dog; version 2 of the layer file.\n",
            "Caf\xC3\xA9 cr\xC3\xA8me br\xC3\xBBl\xC3\xA9" "e, na\xC3\xAFve fa\xC3\xA7" "ade, \xC3\xBC" "ber Stra\xC3\x9F" "e.\n",
            "\xCE\x93\xCE\xB5\xCE\xB9\xCE\xAC \xCF\x83\xCE\xBF\xCF\x85 \xCE\xBA\xCF\x8C\xCF\x83\xCE\xBC\xCE\xB5, "
            "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xD0\xBC\xD0\xB8\xD1\x80\n",
            "\xE4\xB8\xAD\xE6\x96\x87\xE6\xB5\x8B\xE8\xAF\x95\xE3\x80\x81\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"
            "\xE3\x81\xAE\xE3\x83\x86\xE3\x82\xAD\xE3\x82\xB9\xE3\x83\x88 layer-01.psd\n",
            "//depot/art/textures/stone_wall_diffuse_4k.psd#12 - edit change 4711 (binary+l)\n",
            "Emoji \xF0\x9F\x98\x80 and \xF0\x9F\x8E\xA8 in a description, \xF0\x9D\x84\x9E music.\n",
            "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4 \xED\x85\x8D\xEC\x8A\xA4\xED\x8A\xB8 and plain words again.\n",
        },
        42);
    return text;
}

// Lines of `chars` (UTF-8 characters picked at random), with an ASCII
// word now and then and CJK punctuation.
std::vector<std::string> CjkLines(const std::string& chars, unsigned seed)
{
    std::vector<std::string> pool;
    for (size_t i = 0; i < chars.size();) {
        size_t n = (static_cast<unsigned char>(chars[i]) >> 4) == 0xE ? 3 : 1;
        pool.push_back(chars.substr(i, n));
        i += n;
    }
    std::mt19937 rng(seed);
    std::vector<std::string> lines;
    for (int l = 0; l < 512; ++l) {
        std::string line;
        int len = 20 + static_cast<int>(rng() % 40);
        for (int c = 0; c < len; ++c) {
            unsigned r = rng() % 100;
            if (r < 3)
                line += " layer-" + std::to_string(rng() % 100) + ".psd ";
            else if (r < 8)
                line += "\xE3\x80\x81";  // ideographic comma
            else
                line += pool[rng() % pool.size()];
        }
        lines.push_back(line + "\xE3\x80\x82\n");  // ideographic full stop
    }
    return lines;
}

// Kana and common kanji, all in JIS X 0208.
const std::string& JapaneseText()
{
    static const std::string text = Shuffled(
        CjkLines("あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめもやゆよらりるれろわをん"
                 "がぎぐげござじずぜぞだでどばびぶべぼぱぴぷぺぽっゃゅょ"
                 "アイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホマミムメモヤユヨラリルレロワヲン"
                 "ガギグゲゴザジズゼゾダデドバビブベボパピプペポッャュョー"
                 "日本語中文字漢人大年一国会社時間上下山川田学生先私見行来出入前後東西南北長高新古多少明暗電車"
                 "話書読聞食飲水火木金土月分半今何週毎午名白黒赤青花魚鳥犬牛馬海空雨雪風天気元右左手足目耳口",
                 5),
        6);
    return text;
}

// Simplified Chinese: common hanzi, all in GB 2312.
const std::string& ChineseText()
{
    static const std::string text = Shuffled(
        CjkLines("的一是不了人我在有他这为之大来以个中上们到说国和地也子时道出而要于就下得可你年生自会那后能对"
                 "着事其里所去行过家十用发天如然作方成者多日都三小军二无同么经法当起与好看学进种将还分此心前面又"
                 "定见只主没公从知全点长现开实动本但理些把样手问很发图层文件版本修改提交库存档案图像颜色透明度",
                 7),
        8);
    return text;
}

// Korean: common Hangul syllables, with the same ASCII and punctuation.
const std::string& KoreanText()
{
    static const std::string text = Shuffled(
        CjkLines("가나다라마바사아자차카타파하한국어문서파일저장변경사항확인작업완료레이어이미지색상투명도"
                 "는을를이가에서와과의로으로도만까지부터에게한다했다있다없다그리고하지만그래서",
                 9),
        10);
    return text;
}

// CJK prose dense with ASCII: Japanese and Chinese sentences around file
// names, numbers, markup and paths, as in descriptions, logs and source
// comments; runs switch every few characters.
const std::string& CjkAsciiText()
{
    static const std::string text = [] {
        std::vector<std::string> lines = CjkLines(
            "日本語中文字漢人大年一国会社時間上下山川田学生先私見行来出入前後東西南北的一是不了人我在有他这为之"
            "あいうえおかきくけこさしすせそたちつてとアイウエオカキクケコ",
            11);
        std::mt19937 rng(12);
        const char* words[] = {"layer-01.psd", "//depot/art/", "<b>", "</b>", "v2", "OK", "=", "42", "#12",
                               "(edit)",      "src/main.c",   "TODO", "a", "the", "\t", "2026-12-17"};
        for (std::string& line : lines) {
            std::string mixed;
            for (size_t i = 0; i < line.size();) {
                size_t n = static_cast<unsigned char>(line[i]) >= 0xE0 ? 3 : 1;
                mixed += line.substr(i, n);
                i += n;
                if (rng() % 4 == 0)
                    mixed += std::string(" ") + words[rng() % (sizeof words / sizeof *words)] + " ";
            }
            line = mixed;
        }
        return Shuffled(lines, 13);
    }();
    return text;
}

// Russian prose, all in cp1251: Cyrillic words with ASCII spaces, digits and
// punctuation between them.
const std::string& RussianText()
{
    static const std::string text = Shuffled(
        {
            "Слой фона сохранён в файле layer-01.psd, версия 12.\n",
            "Изменения отправлены на сервер; ожидается проверка.\n",
            "Цвет, прозрачность и маска слоя остались прежними.\n",
            "Документ открыт только для чтения: файл заблокирован.\n",
            "Съешь же ещё этих мягких французских булок, да выпей чаю.\n",
            "Рабочая копия обновлена до ревизии 4711 (двоичный файл).\n",
        },
        14);
    return text;
}

// French and German prose, all in ISO 8859-1: mostly ASCII with accented
// letters.
const std::string& WesternText()
{
    static const std::string text = Shuffled(
        {
            "Le calque d'arrière-plan a été enregistré dans layer-01.psd.\n",
            "Les modifications sont envoyées au serveur ; vérification à suivre.\n",
            "Die Ebene wurde geändert, übertragen und gespeichert (Größe: 4 MB).\n",
            "Voilà une façade naïve, crème brûlée à côté du garçon.\n",
            "Zwölf Boxkämpfer jagen Viktor quer über den großen Sylter Deich.\n",
            "//depot/art/textures/stone_wall_diffuse_4k.psd#12 - edit change 4711\n",
        },
        15);
    return text;
}

// `in` converted by a converter of ours, whole.
std::string Converted(CharSetCvt& cvt, const std::string& in)
{
    std::string out(in.size() * 3 + 16, '\0');
    const char* s = in.data();
    char* t = out.data();
    cvt.ClearError();
    cvt.ConvertStep(s, in.data() + in.size(), t, out.data() + out.size());
    out.resize(s == in.data() + in.size() ? static_cast<size_t>(t - out.data()) : 0);
    return out;
}

struct Iconv {
    Iconv(const char* to, const char* from) : cd(iconv_open(to, from)) {}
    ~Iconv()
    {
        if (cd != reinterpret_cast<iconv_t>(-1))
            iconv_close(cd);
    }
    // Converts into out, giving the length, or -1.
    long Run(const std::string& in, std::vector<char>& out)
    {
        char* s = const_cast<char*>(in.data());
        size_t left = in.size();
        char* t = out.data();
        size_t room = out.size();
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        if (iconv(cd, &s, &left, &t, &room) == static_cast<size_t>(-1) || left)
            return -1;
        return t - out.data();
    }
    iconv_t cd;
};

// One direction: ours (UTF-8 to `set` when fromUTF8) against iconv from
// `from` to `to`, on `in`.
void Compare(benchmark::State& state, int set, bool fromUTF8, const char* to, const char* from, const std::string& in)
{
    std::unique_ptr<CharSetCvt> cvt(fromUTF8 ? CharSetCvt::Create(CharSetApi::UTF8, set)
                                             : CharSetCvt::Create(set, CharSetApi::UTF8));
    Iconv ic(to, from);
    std::vector<char> out(in.size() * 3 + 16);
    long refLength = ic.Run(in, out);
    std::string expected(out.data(), static_cast<size_t>(refLength < 0 ? 0 : refLength));
    if (!cvt || refLength < 0 || Converted(*cvt, in) != expected) {
        state.SkipWithError("ours and iconv differ");
        return;
    }
    paired::Run(
        state,
        [&] {
            const char* s = in.data();
            char* t = out.data();
            cvt->ClearError();
            cvt->ConvertStep(s, in.data() + in.size(), t, out.data() + out.size());
            benchmark::DoNotOptimize(t);
            return true;
        },
        [&] {
            benchmark::DoNotOptimize(ic.Run(in, out));
            return true;
        },
        static_cast<double>(in.size()));
}

// The text in `set`, as iconv writes it.
std::string Encoded(const char* set, const std::string& utf8)
{
    Iconv ic(set, "UTF-8");
    std::vector<char> out(utf8.size() * 3 + 16);
    long n = ic.Run(utf8, out);
    return std::string(out.data(), static_cast<size_t>(n < 0 ? 0 : n));
}

// UTF-8 to UTF-16LE and back, over one text.
void Utf8ToUtf16(benchmark::State& state, const std::string& (*text)())
{
    Compare(state, CharSetApi::UTF16LE, true, "UTF-16LE", "UTF-8", text());
}
void Utf16ToUtf8(benchmark::State& state, const std::string& (*text)())
{
    const std::string in = Encoded("UTF-16LE", text());
    Compare(state, CharSetApi::UTF16LE, false, "UTF-8", "UTF-16LE", in);
}
void Utf8ToShiftJis(benchmark::State& state)
{
    Compare(state, CharSetApi::SHIFTJIS, true, "CP932", "UTF-8", JapaneseText());
}
void ShiftJisToUtf8(benchmark::State& state)
{
    static const std::string in = Encoded("CP932", JapaneseText());
    Compare(state, CharSetApi::SHIFTJIS, false, "UTF-8", "CP932", in);
}
void Utf8ToCp1251(benchmark::State& state)
{
    Compare(state, CharSetApi::CP1251, true, "CP1251", "UTF-8", RussianText());
}
void Cp1251ToUtf8(benchmark::State& state)
{
    static const std::string in = Encoded("CP1251", RussianText());
    Compare(state, CharSetApi::CP1251, false, "UTF-8", "CP1251", in);
}
void Utf8ToLatin1(benchmark::State& state)
{
    Compare(state, CharSetApi::ISO8859_1, true, "ISO-8859-1", "UTF-8", WesternText());
}
void Latin1ToUtf8(benchmark::State& state)
{
    static const std::string in = Encoded("ISO-8859-1", WesternText());
    Compare(state, CharSetApi::ISO8859_1, false, "UTF-8", "ISO-8859-1", in);
}
void Utf8ToCp936(benchmark::State& state) { Compare(state, CharSetApi::CP936, true, "CP936", "UTF-8", ChineseText()); }
void Cp936ToUtf8(benchmark::State& state)
{
    static const std::string in = Encoded("CP936", ChineseText());
    Compare(state, CharSetApi::CP936, false, "UTF-8", "CP936", in);
}

// The two directions over each text, named by the text.
#define PAIRED_UTF16(text)                         \
    PAIRED_CAPTURE(Utf8ToUtf16, text, text##Text); \
    PAIRED_CAPTURE(Utf16ToUtf8, text, text##Text)
#define PAIRED_CAPTURE(fn, name, arg) \
    BENCHMARK_CAPTURE(fn, name, arg)->Iterations(9)->Unit(benchmark::kMillisecond)->UseRealTime()

PAIRED_UTF16(Mixed);
PAIRED_UTF16(Japanese);
PAIRED_UTF16(Chinese);
PAIRED_UTF16(Korean);
PAIRED_UTF16(CjkAscii);
PAIRED_BENCHMARK(Utf8ToShiftJis);
PAIRED_BENCHMARK(ShiftJisToUtf8);
PAIRED_BENCHMARK(Utf8ToCp1251);
PAIRED_BENCHMARK(Cp1251ToUtf8);
PAIRED_BENCHMARK(Utf8ToLatin1);
PAIRED_BENCHMARK(Latin1ToUtf8);
PAIRED_BENCHMARK(Utf8ToCp936);
PAIRED_BENCHMARK(Cp936ToUtf8);

}  // namespace
