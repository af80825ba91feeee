// The file-type filters the Open From browser offers.
#pragma once

#include "platform/win32/win32.h"
#include "support/base/vararray.h"

// The file-type filters of the Open From browser: owned UTF-16 copies.
class FileTypeFilterList {
public:
    FileTypeFilterList() = default;
    ~FileTypeFilterList();
    FileTypeFilterList(const FileTypeFilterList&) = delete;
    FileTypeFilterList& operator=(const FileTypeFilterList&) = delete;

    void Add(const WCHAR* text);
    const WCHAR* Get(int index) const;
    int Count() const { return entries.Count(); }

    // The filters the browser offers, filled once.
    void FillOnce();

private:
    VarArray entries;
};

FileTypeFilterList& FileTypeFilters();
