#include "script/engine/scriptfile.h"

#include "support/base/error.h"
#include "support/files/filesys.h"

// Reads in binary mode and collects open, read and close errors in one Error, so a failed close
// also makes the result false.
bool ReadScriptFile(const char* path, StrBuf& text, StrBuf& failure)
{
    auto file = FileSys::CreatePtr(FST_BINARY);
    file->Set(StrView(path));
    Error e;
    file->Open(FOM_READ, &e);
    if (!e.Test())
        file->ReadAll(&text, &e);
    file->Close(&e);
    if (!e.Test())
        return true;
    e.Fmt(failure);
    return false;
}
