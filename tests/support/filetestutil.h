// Helpers shared by the file-object tests: making an object of a type,
// reading and writing it whole in pieces, and setting a tunable for a scope.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <unistd.h>

#include "support/base/error.h"
#include "support/files/filehelpers.h"
#include "support/files/fileioplain.h"
#include "support/files/filesys.h"
#include "support/base/tunables.h"
#include "testlib/hostfiles.h"

namespace filetest {

// An object of `type` from the factory on `path`; `bufferSize` resizes a buffered file.
inline std::unique_ptr<FileSys> Make(int type, const std::string& path, int bufferSize = 0)
{
    std::unique_ptr<FileSys> f(FileSys::Create(type));
    if (bufferSize)
        f->SetBufferSize(bufferSize);
    f->Set(StrView(path.c_str()));
    return f;
}

// Opens for reading and reads everything in reads of `step` bytes.
inline std::string ReadWhole(FileSys* f, int step, Error* e)
{
    std::string out, buf(step, 0);
    f->Open(FOM_READ, e);
    int n;
    while (!e->Test() && (n = f->Read(buf.data(), step, e)) > 0)
        out.append(buf.data(), n);
    f->Close(e);
    return out;
}

// Opens for writing and writes `data` in writes of `step` bytes.
inline void WriteWhole(FileSys* f, const std::string& data, size_t step, Error* e)
{
    f->Open(FOM_WRITE, e);
    for (size_t i = 0; i < data.size() && !e->Test(); i += step)
        f->Write(data.data() + i, static_cast<int>(std::min(step, data.size() - i)), e);
    f->Close(e);
}

// Sets a numeric tunable for the life of the object.
class TunableGuard {
public:
    TunableGuard(const std::string& name, int position, int value) : position(position), saved(Tunables::Get(position))
    {
        Tunables::SetList((name + "=" + std::to_string(value)).c_str());
    }
    ~TunableGuard() { Tunables::SetList((std::string(Tunables::numeric[position].name) + "=" + std::to_string(saved)).c_str()); }
    TunableGuard(const TunableGuard&) = delete;
    TunableGuard& operator=(const TunableGuard&) = delete;

private:
    int position;
    int saved;
};

// A binary file object that plays the other user of a shared folder: the
// first time it looks at a free temporary name (".tmp") it plants a link
// there to `victim` (a host path), between the name check and the create.
// The folder is `hostDir`, the host form of the temporary's folder.
class LinkPlanter : public FileIOBinary {
public:
    LinkPlanter(std::string hostDir, std::string victim) : hostDir(std::move(hostDir)), victim(std::move(victim))
    {
        type = FST_BINARY;
    }
    bool planted = false;
    bool* report = nullptr;  // also set here, for an object its user deletes

    FileStatBits Stat() override
    {
        const FileStatBits st = FileIOBinary::Stat();
        const std::string p(path.Text(), path.Length());
        if (!planted && !(st & (FSF_EXISTS | FSF_SYMLINK)) && p.size() > 4 && p.compare(p.size() - 4, 4, ".tmp") == 0) {
            const std::string name = p.substr(p.find_last_of("\\/") + 1);
            planted = testlib::MakeSymlink(victim, (hostDir + "/" + name));
            if (report)
                *report = planted;
        }
        return st;
    }

private:
    std::string hostDir;
    std::string victim;
};

}  // namespace filetest
