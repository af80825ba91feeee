// The diff engine over two host files with a mode's option letters, its
// output to a stream: what the diff bench times in its own process and what
// its command (bench/cmd/diff.cpp) does as a process of its own.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "platform/win32/drives.h"
#include "support/base/error.h"
#include "support/diff/diff.h"
#include "support/files/filesys.h"

namespace diffrun {

// False, with the error's text in *message, when the comparison failed.
inline bool Run(const std::string& fileA, const std::string& fileB, const char* options, FILE* out,
                std::string* message)
{
    std::unique_ptr<FileSys> a = FileSys::CreatePtr(FST_BINARY);
    std::unique_ptr<FileSys> b = FileSys::CreatePtr(FST_BINARY);
    a->Set(StrBuf(platform::WindowsPath(fileA).c_str()));
    b->Set(StrBuf(platform::WindowsPath(fileB).c_str()));
    DiffMode mode;
    mode.Parse(options);
    Error e;
    Diff diff;
    diff.CompareFiles(a.get(), b.get(), &mode, &e);
    if (e.Test()) {
        StrBuf text;
        e.Fmt(&text);
        *message = text.Text();
        return false;
    }
    diff.SetOutputFile(out);
    diff.WriteByMode(mode);
    return true;
}

}  // namespace diffrun
