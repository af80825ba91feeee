// tarn-edit: the everyday change. Opens a workspace file for edit, writes
// new contents into it and submits it with a description.
//   tarn-edit FILE TEXT DESCRIPTION       e.g. tarn-edit notes.txt "v2" "Second draft"
// Each step runs only when the one before it succeeded; one connection
// carries all three commands.
#include <cstdio>
#include <cstring>

#include "client/connection/clientapi.h"
#include "support/files/filesys.h"
#include "report.h"

namespace {

// Counts warnings with the errors: a file the server cannot open for edit
// ("no such file(s)") is only a warning, but the change must stop there.
class EchoUser : public ClientUser {
public:
    void OutputInfo(char, const char* text) override { std::printf("%s\n", text); }
    void OutputError(const char* text) override
    {
        std::fprintf(stderr, "%s", text);
        ++problems;
    }

    int problems = 0;
};

// Runs one command; false when it reported an error or a warning.
bool Run(ClientApi& client, EchoUser& user, const char* command, int argc, const char* const* argv)
{
    const int before = user.problems;
    client.SetArgv(argc, argv);
    client.Run(command, &user);
    return user.problems == before && client.GetErrors() == 0 && !client.IsConnectionBroken();
}

// Replaces the file's contents through the library's own file objects,
// which take Windows paths on every platform.
void WriteFile(const char* path, const char* text, Error* e)
{
    FileSys* file = FileSys::Create(FST_TEXT);
    file->Set(StrView(path));
    file->Open(FOM_WRITE, e);
    if (!e->Test())
        file->Write(text, static_cast<int>(std::strlen(text)), e);
    if (!e->Test())
        file->Write("\n", 1, e);
    file->Close(e);
    delete file;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: tarn-edit FILE TEXT DESCRIPTION\n");
        return 2;
    }
    const char* path = argv[1];
    ClientApi client;
    client.SetProg("tarn-edit");

    Error e;
    client.Init(&e);
    if (e.Test())
        return Fail("connect", e);

    EchoUser user;
    bool ok = Run(client, user, "edit", 1, &path);  // makes the file writable
    if (ok) {
        WriteFile(path, argv[2], &e);
        if (e.Test()) {
            Fail("write", e);
            ok = false;
        }
    }
    if (ok) {
        const char* submit[] = {"-d", argv[3], path};
        ok = Run(client, user, "submit", 3, submit);
    }

    Error final;
    client.Final(&final);
    if (final.Test())
        return Fail("connection", final);
    return ok ? 0 : 1;
}
