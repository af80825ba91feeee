/*
 * Answers questions about a document from a private copy of its fstat record, mostly by testing
 * whether a tag is present. Set must come first to give useful answers: before it there is no
 * record and each tag lookup gives null. The list of other openers is built on first request and
 * kept until the next Set.
 */
#include "plugin/commands/filestatus.h"

#include "plugin/text/unistrdict.h"
#include "plugin/text/widetext.h"
#include "support/base/strbuf.h"

FileStatus::~FileStatus()
{
    delete record;
    delete otherOpeners;
}

void FileStatus::Set(UniStrDict& from)
{
    // The copy is made before the old record is deleted, so a throw while copying leaves the
    // object as it was, and passing in its own record works too.
    UniStrDict* copy = new UniStrDict(from);
    delete record;
    delete otherOpeners;
    record = copy;
    // The cached text belongs to the former record; cleared here, it is built again on the next
    // request.
    otherOpeners = nullptr;
}

StrBuf* FileStatus::Tag(const char* name) const
{
    return record ? record->GetWide(name) : nullptr;
}

StrBuf* FileStatus::DepotFile() const
{
    return Tag("depotFile");
}

StrBuf* FileStatus::HaveRev() const
{
    return Tag("haveRev");
}

StrBuf* FileStatus::HeadRev() const
{
    return Tag("headRev");
}

bool FileStatus::IsAtHead() const
{
    StrBuf* head = HeadRev();
    // Without a head revision there is nothing newer to get. With one, a missing have revision
    // counts as not at head.
    if (!head)
        return true;
    StrBuf* have = HaveRev();
    return have && *have == *head;
}

bool FileStatus::IsOpened() const
{
    return Tag("action") != nullptr;
}

bool FileStatus::IsOpenedForAdd() const
{
    StrBuf* action = Tag("action");
    return action && WideEquals(WideText(*action), WIDE("add"));
}

bool FileStatus::IsExclusiveByOther() const
{
    StrBuf* type = Tag("headType");
    return Tag("otherOpen") && type && WideFind(WideText(*type), WIDE("+")) >= 0 &&
           WideFind(WideText(*type), WIDE("l")) >= 0;
}

bool FileStatus::IsLockedByOther() const
{
    return Tag("otherLock") != nullptr;
}

bool FileStatus::IsLockedByUs() const
{
    return Tag("ourLock") != nullptr;
}

const WCHAR* FileStatus::OtherLocker() const
{
    if (!record)
        return WIDE("");
    // A numbered tag can only be one of the record's entries, so the search
    // ends after as many numbers as the record has entries.
    int entries = record->DoGetVarCount();
    // Goes on past gaps, unlike OtherOpenersText: with otherLock0 absent and otherLock1 present,
    // the second value is returned.
    for (int n = 0; n < entries; ++n) {
        if (StrBuf* locker = record->GetWide("otherLock", n))
            return WideText(*locker);
    }
    return WIDE("");
}

const WCHAR* FileStatus::OtherOpenersText()
{
    if (otherOpeners)
        return WideText(*otherOpeners);
    if (!Tag("otherOpen"))
        return nullptr;
    otherOpeners = new StrBuf;
    // Stops at the first number without an opener. Two openers give "a@x (edit)", CR LF, "b@y
    // (add)"; an opener without an action gets empty brackets.
    for (int n = 0; StrBuf* opener = record->GetWide("otherOpen", n); ++n) {
        if (n > 0)
            AppendWide(*otherOpeners, WIDE("\r\n"));
        AppendWide(*otherOpeners, *opener);
        AppendWide(*otherOpeners, WIDE(" ("));
        if (StrBuf* action = record->GetWide("otherAction", n))
            AppendWide(*otherOpeners, *action);
        AppendWide(*otherOpeners, WIDE(")"));
    }
    return WideText(*otherOpeners);
}
