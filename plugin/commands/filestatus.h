// FileStatus: the "fstat" record of the current document and the questions
// the commands ask of it.
#pragma once

#include "platform/win32/win32.h"

class StrBuf;
class UniStrDict;

class FileStatus {
public:
    FileStatus() = default;
    ~FileStatus();
    FileStatus(const FileStatus&) = delete;
    FileStatus& operator=(const FileStatus&) = delete;

    // Keeps a copy of the record; the former record and its texts go.
    void Set(UniStrDict& record);

    StrBuf* DepotFile() const;
    StrBuf* HaveRev() const;
    StrBuf* HeadRev() const;

    bool IsAtHead() const;
    bool IsOpened() const;
    bool IsOpenedForAdd() const;
    bool IsExclusiveByOther() const;
    bool IsLockedByOther() const;
    bool IsLockedByUs() const;

    // The first numbered "otherLock" value; empty when there is none.
    const WCHAR* OtherLocker() const;
    // "user@client (action)" lines joined by CR LF, or null without "otherOpen".
    const WCHAR* OtherOpenersText();

private:
    StrBuf* Tag(const char* name) const;

    UniStrDict* record = nullptr;
    StrBuf* otherOpeners = nullptr;
};
