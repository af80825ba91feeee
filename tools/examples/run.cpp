// tarn-run: the shortest whole use of the library. Connects to the server
// that the settings name (TARNPORT, TARNUSER, TARNCLIENT from the
// environment or a TARNCONFIG file), runs one command and prints whatever
// the server sends back through a ClientUser, each line marked by its kind.
//   tarn-run COMMAND [ARGUMENT...]        e.g. tarn-run fstat //depot/...
// Exits 0 only when the connection held and the command reported no error.
#include <cstdio>

#include "client/connection/clientapi.h"
#include "support/base/strdict.h"
#include "report.h"

namespace {

// The callbacks a command's results arrive through. Messages and errors
// reach OutputInfo and OutputError through the base class's Message and
// HandleError; tagged records arrive whole in OutputStat.
class PrintingUser : public ClientUser {
public:
    void OutputInfo(char level, const char* text) override { std::printf("info%c: %s\n", level, text); }
    void OutputError(const char* text) override { std::printf("error: %s", text); }
    void OutputText(const char* data, int length) override { std::fwrite(data, 1, length, stdout); }
    void OutputStat(StrDict* record) override
    {
        StrPtr name;
        StrPtr value;
        for (int i = 0; record->DoGetVarAt(i, name, value); ++i)
            std::printf("%s %s=%s\n", i ? "    " : "stat:", name.Text(), value.Text());
    }
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: tarn-run COMMAND [ARGUMENT...]\n");
        return 2;
    }
    ClientApi client;
    client.SetProg("tarn-run");
    client.SetProtocol("tag");  // results as records (OutputStat) where the command has them

    Error e;
    client.Init(&e);
    if (e.Test())
        return Fail("connect", e);

    PrintingUser user;
    client.SetArgv(argc - 2, argv + 2);
    client.Run(argv[1], &user);
    const bool failed = client.GetErrors() > 0;

    client.Final(&e);  // ends the connection; e reports a broken one
    if (e.Test())
        return Fail(argv[1], e);
    return failed ? 1 : 0;
}
