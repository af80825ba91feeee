/*
 * Derives Windows code pages from the codeset of the environment's locale through a table of
 * names. Both getters first look at an injected value and ask the host only when there is none;
 * the console one also needs standard input to be a terminal.
 */
#include "platform/win32/codepage.h"

#include <langinfo.h>
#include <locale.h>
#include <strings.h>
#include <unistd.h>

#include <atomic>

namespace {

// -1 means nothing injected. 0 is a real value, with which a test can simulate a process without a
// console.
std::atomic<int> injectedConsole{-1};
std::atomic<int> injectedAnsi{-1};

struct CodesetEntry {
    const char* name;
    UINT codePage;
};

// Codeset spellings of glibc and the other common C libraries.
constexpr CodesetEntry kCodesets[] = {
    {"UTF-8", 65001},       {"UTF8", 65001},        {"ANSI_X3.4-1968", 20127}, {"US-ASCII", 20127},
    {"ISO-8859-1", 28591},  {"ISO8859-1", 28591},   {"ISO-8859-2", 28592},     {"ISO8859-2", 28592},
    {"ISO-8859-5", 28595},  {"ISO8859-5", 28595},   {"ISO-8859-7", 28597},     {"ISO8859-7", 28597},
    {"ISO-8859-15", 28605}, {"ISO8859-15", 28605},  {"KOI8-R", 20866},         {"CP1250", 1250},
    {"CP1251", 1251},       {"CP1252", 1252},       {"CP1253", 1253},          {"CP437", 437},
    {"CP850", 850},         {"CP852", 852},         {"CP858", 858},            {"CP737", 737},
    {"SHIFT_JIS", 932},     {"SJIS", 932},          {"CP932", 932},            {"EUC-JP", 20932},
    {"GBK", 936},           {"GB2312", 936},        {"CP936", 936},            {"CP949", 949},
    {"EUC-KR", 949},        {"BIG5", 950},          {"CP950", 950},
};

// The codeset of the environment's locale, read without touching the
// process's own locale.
UINT HostCodePage()
{
    locale_t loc = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    // newlocale fails when the environment names a locale that is not installed; the process's
    // current locale then decides.
    if (!loc)
        return platform::CodePageFromCodeset(nl_langinfo(CODESET));
    // Looked up before freelocale, since the codeset string may belong to loc.
    UINT cp = platform::CodePageFromCodeset(nl_langinfo_l(CODESET, loc));
    freelocale(loc);
    return cp;
}

}  // namespace

UINT GetConsoleCP()
{
    int injected = injectedConsole.load(std::memory_order_relaxed);
    if (injected >= 0)
        return static_cast<UINT>(injected);
    return isatty(STDIN_FILENO) ? HostCodePage() : 0;
}

UINT GetACP()
{
    int injected = injectedAnsi.load(std::memory_order_relaxed);
    if (injected >= 0)
        return static_cast<UINT>(injected);
    return HostCodePage();
}

namespace platform {

// Any negative argument is stored as -1, so the getters need just one test for a value of 0 or
// more.
void SetConsoleCodePage(int codePage) { injectedConsole.store(codePage < 0 ? -1 : codePage); }
void SetAnsiCodePage(int codePage) { injectedAnsi.store(codePage < 0 ? -1 : codePage); }

UINT CodePageFromCodeset(const char* codeset)
{
    if (!codeset)
        return 0;
    for (const CodesetEntry& e : kCodesets)
        if (strcasecmp(e.name, codeset) == 0)
            return e.codePage;
    return 0;
}

}  // namespace platform
