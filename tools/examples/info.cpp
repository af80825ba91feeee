// A smallest client: connects to the server that TARNPORT names (or the
// address given as the first argument), runs "info" and prints its tagged
// output, one "name value" line per field. Exits 0 only when the connection
// and the command succeeded.
#include <cstdio>

#include "client/connection/clientapi.h"
#include "report.h"

namespace {

// Shows each tagged record as plain "name value" lines.
class InfoUser : public ClientUser {
public:
    void OutputStat(StrDict* record) override
    {
        StrPtr name;
        StrPtr value;
        for (int i = 0; record->DoGetVarAt(i, name, value); ++i)
            if (name != "func")
                std::printf("%s %s\n", name.Text(), value.Text());
        ++records;
    }

    int records = 0;
};

}  // namespace

int main(int argc, char** argv)
{
    ClientApi client;
    if (argc > 1)
        client.SetPort(argv[1]);
    client.SetProg("tarn-info");

    Error e;
    client.Init(&e);
    if (e.Test())
        return Fail("connect", e);

    InfoUser user;
    client.Run("info", &user);
    const int failed = client.Final(&e);
    if (e.Test())
        return Fail("info", e);
    if (failed || !user.records) {
        std::fprintf(stderr, "info: the server reported no information\n");
        return 1;
    }
    return 0;
}
