/*
 * Collects the answers of one command as heap-allocated dictionaries and joins them into one text
 * on demand. Each Add method creates an entry that the list owns until Clear or the destructor
 * deletes it. Text caches its result, so entries added after its first call do not appear in it
 * until Clear has run.
 */
#include "plugin/dialogs/resultlist.h"

#include <cstring>

#include "plugin/text/unistrdict.h"
#include "plugin/text/widetext.h"
#include "support/base/strdict.h"

namespace {

// Errors that leave a command successful: the server saying there was
// nothing to do, or that the file lies outside the workspace.
const char* const kHarmlessErrors[] = {
    "no such file(s)",           "file(s) up-to-date",
    "must refer to client",      "is not under client's root",
    "file(s) not in client view",
};

bool IsHarmless(const char* text)
{
    for (const char* harmless : kHarmlessErrors) {
        if (std::strstr(text, harmless))
            return true;
    }
    return false;
}

}  // namespace

ResultList::~ResultList()
{
    Clear();
}

// The cast holds because the Add methods put nothing but UniStrDict pointers into the array. The
// list keeps ownership.
UniStrDict* ResultList::Entry(int index) const
{
    return static_cast<UniStrDict*>(entries.Get(index));
}

void ResultList::AddInfo(char level, const char* utf8)
{
    UniStrDict* entry = new UniStrDict;
    entry->SetUtf8("resultType", "msg");
    // Going through unsigned char keeps the code from turning negative: '0' gives 48, and a byte
    // 0xE9 gives 233 rather than -23.
    entry->SetInt("level", static_cast<unsigned char>(level));
    entry->SetUtf8("msg", utf8);
    entries.Put(entry);
}

void ResultList::AddStat(StrDict& dict)
{
    UniStrDict* entry = new UniStrDict;
    StrPtr name, value;
    for (int i = 0; dict.DoGetVarAt(i, name, value); ++i) {
        if (name == "func")
            continue;
        entry->SetUtf8(name, value);
    }
    entry->SetUtf8("resultType", "dic");
    entries.Put(entry);
}

// Errors are typed "dic" yet carry "msg"; Text tests for "msg" and not for the type, so they print
// as messages.
void ResultList::AddError(const char* utf8)
{
    UniStrDict* entry = new UniStrDict;
    entry->SetUtf8("resultType", "dic");
    entry->SetUtf8("msg", utf8);
    entries.Put(entry);
    if (!IsHarmless(utf8))
        errorFlag = true;
}

const WCHAR* ResultList::Text()
{
    if (text)
        return text;
    StrBuf joined;
    for (int i = 0; i < Count(); ++i) {
        UniStrDict* entry = Entry(i);
        if (StrBuf* msg = entry->GetWide("msg")) {
            AppendWide(joined, *msg);
            AppendWide(joined, WIDE("\n"));
        } else {
            entry->AppendAsText(joined);
        }
    }
    const WCHAR* in = WideText(joined);
    int n = WideLength(joined);
    // Sized for the worst case, where every unit is a line feed and doubles, plus the terminator.
    // "a\nb" has n = 3, so 7 units are allocated and 5 used.
    text = new WCHAR[2 * n + 1];
    WCHAR* out = text;
    for (int i = 0; i < n; ++i) {
        if (in[i] == '\n')
            *out++ = '\r';
        *out++ = in[i];
    }
    *out = 0;
    return text;
}

// The array holds bare pointers, so the entries are deleted before the count drops to 0. Pointers
// obtained earlier from Entry or Text are invalid afterwards.
void ResultList::Clear()
{
    for (int i = 0; i < Count(); ++i)
        delete Entry(i);
    entries.SetCount(0);
    delete[] text;
    text = nullptr;
    errorFlag = false;
}
