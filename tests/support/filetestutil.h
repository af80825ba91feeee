// Helpers shared by the file-object tests: making an object of a type,
// reading and writing it whole in pieces, and setting a tunable for a scope.
#pragma once

#include <algorithm>
#include <memory>
#include <string>

#include "support/base/error.h"
#include "support/files/filehelpers.h"
#include "support/files/filesys.h"
#include "support/base/tunables.h"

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

}  // namespace filetest
