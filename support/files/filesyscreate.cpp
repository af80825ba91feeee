// The one place that knows every file class: FileSys::Create picks the class
// for a file type. Kept apart from filesys.cpp so that the base class does not
// depend on its subclasses.
#include <memory>

#include "support/files/fileioappend.h"
#include "support/files/fileioapple.h"
#include "support/files/fileiobuffer.h"
#include "support/files/fileiocompress.h"
#include "support/files/fileioplain.h"
#include "support/files/fileiosymlink.h"
#include "support/files/fileiounicode.h"
#include "support/files/filesys.h"

FileSys* FileSys::Create(FileSysType type)
{
    FileSys* f = nullptr;
    switch (type & FST_MASK) {
    case FST_BINARY:
        f = (type & FST_C_MASK) ? static_cast<FileSys*>(new FileIOCompress) : new FileIOBinary;
        break;
    case FST_TEXT: f = new FileIOBuffer(LineEndModeOf(type)); break;
    case FST_UNICODE: f = new FileIOUnicode(LineEndModeOf(type)); break;
    case FST_UTF16: f = new FileIOUTF16(LineEndModeOf(type)); break;
    case FST_UTF8: f = new FileIOUTF8(LineEndModeOf(type)); break;
    case FST_ATEXT: f = new FileIOAppend(LineEndModeOf(type)); break;
    case FST_APPLETEXT:
    case FST_APPLEFILE: f = new FileIOApple; break;
    case FST_DIRECTORY: f = new FileIODir; break;
    case FST_SYMLINK:
        f = SymlinksSupported() ? static_cast<FileSys*>(new FileIOSymlink) : new FileIOBinary;
        break;
    case FST_RESOURCE: f = new FileIOResource; break;
    case FST_EMPTY: f = new FileIOEmpty; break;
    default: break;
    }
    if (!f)
        return nullptr;
    f->type = type;
    f->EnterInterruptList();
    return f;
}

std::unique_ptr<FileSys> FileSys::CreatePtr(FileSysType type) { return std::unique_ptr<FileSys>(Create(type)); }
