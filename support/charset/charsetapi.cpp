/*
 * Maps character set numbers to names and Windows code pages to character sets, and keeps the set
 * currently in effect. Lookup by name reaches the code page functions only for "auto". The current
 * set is one process-wide value that a thread can shadow with its own copy; Get and Set follow the
 * calling thread's switch.
 */
#include "support/charset/charsetapi.h"

#include <atomic>
#include <cstring>

#include "platform/win32/codepage.h"

namespace {

// Indexed by character set number, so the entries must stay in the order of the CharSet enum.
constexpr const char* kNames[] = {
    "none",        "utf8",        "iso8859-1",   "utf16-nobom",  "shiftjis",      "eucjp",
    "winansi",     "winoem",      "macosroman",  "iso8859-15",   "iso8859-5",     "koi8-r",
    "cp1251",      "utf16le",     "utf16be",     "utf16le-bom",  "utf16be-bom",   "utf16",
    "utf8-bom",    "utf32-nobom", "utf32le",     "utf32be",      "utf32le-bom",   "utf32be-bom",
    "utf32",       "utf8unchecked", "utf8unchecked-bom", "cp949", "cp936",        "cp950",
    "cp850",       "cp858",       "cp1253",      "cp737",        "iso8859-7",     "cp1250",
    "cp852",       "iso8859-2",
};
// Ties the table to the 38 that Count() returns, the bound Name and Lookup use for indexing.
static_assert(sizeof(kNames) / sizeof(kNames[0]) == 38);

struct CodePageEntry {
    unsigned codePage;
    int set;
};

constexpr CodePageEntry kCodePages[] = {
    {437, CharSetApi::WINOEM},       {850, CharSetApi::CP850},       {852, CharSetApi::CP852},
    {858, CharSetApi::CP858},        {932, CharSetApi::SHIFTJIS},    {936, CharSetApi::CP936},
    {949, CharSetApi::CP949},        {950, CharSetApi::CP950},       {1200, CharSetApi::UTF16LE_BOM},
    {1201, CharSetApi::UTF16BE_BOM}, {1250, CharSetApi::CP1250},     {1251, CharSetApi::CP1251},
    {1252, CharSetApi::WINANSI},     {1253, CharSetApi::CP1253},     {10000, CharSetApi::MACOSROMAN},
    {12000, CharSetApi::UTF32LE_BOM}, {12001, CharSetApi::UTF32BE_BOM}, {20866, CharSetApi::KOI8_R},
    {20932, CharSetApi::EUCJP},      {28591, CharSetApi::ISO8859_1}, {28592, CharSetApi::ISO8859_2},
    {28595, CharSetApi::ISO8859_5},  {28597, CharSetApi::ISO8859_7}, {28605, CharSetApi::ISO8859_15},
    {65001, CharSetApi::UTF8},
};

// The process value is read on every name conversion; an atomic keeps
// readers on other threads well-defined at no cost.
std::atomic<int> processValue{0};

struct ThreadValue {
    bool local = false;
    int value = 0;
};
thread_local ThreadValue threadValue;

}  // namespace

const char* CharSetApi::Name(int set)
{
    return set >= 0 && set < Count() ? kNames[set] : nullptr;
}

int CharSetApi::Lookup(const char* name)
{
    if (!name)
        return -1;
    for (int i = 0; i < Count(); ++i)
        if (std::strcmp(kNames[i], name) == 0)
            return i;
    if (std::strcmp(name, "auto") == 0)
        return FromCodePage();
    return -1;
}

int CharSetApi::FromCodePage()
{
    // GetConsoleCP gives 0 when the process has no console, and the ANSI code page then decides.
    unsigned cp = GetConsoleCP();
    if (cp == 0)
        cp = GetACP();
    return FromCodePage(cp);
}

int CharSetApi::FromCodePage(unsigned codePage)
{
    for (const CodePageEntry& e : kCodePages)
        if (e.codePage == codePage)
            return e.set;
    return -1;
}

bool CharSetApi::IsUnicode(int set)
{
    // The range relies on the enum's numbering: 13 to 26 covers the UTF-16 and UTF-32 variants and
    // the marked and unchecked UTF-8 sets.
    return set == UTF8 || set == UTF16_NOBOM || (set >= UTF16LE && set <= UTF8UNCHECKED_BOM);
}

int ProcessCharSet::Get()
{
    // Relaxed order is enough because the number stands alone and publishes no other data.
    return threadValue.local ? threadValue.value : processValue.load(std::memory_order_relaxed);
}

void ProcessCharSet::Set(int set)
{
    if (threadValue.local)
        threadValue.value = set;
    else
        processValue.store(set, std::memory_order_relaxed);
}

void ProcessCharSet::SetThreadLocal(bool on)
{
    // If the process value is 1, a thread that switches on starts at 1, and its later Set calls
    // leave other threads at 1. Switching off discards the thread's value.
    threadValue.local = on;
    threadValue.value = processValue.load(std::memory_order_relaxed);
}
