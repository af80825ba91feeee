// tarn-sync: brings the workspace up to date with the server and shows each
// file's progress as it arrives.
//   tarn-sync [FILE-PATTERN...]           e.g. tarn-sync //depot/art/...
// The client writes the files; the program only watches. Exits 0 only when
// every file arrived.
#include <cstdio>

#include "client/connection/clientapi.h"
#include "client/connection/clientprogress.h"
#include "report.h"

namespace {

// One file's progress. The library owns it once CreateProgress returned it,
// and calls it at most twice a second while the file is on its way.
class PrintedProgress : public ClientProgress {
public:
    void Description(const StrPtr& description, int) override { std::printf("receiving %s\n", description.Text()); }
    void Total(int total) override { this->total = total; }
    void Update(int position) override { std::printf("    %d of %d KiB\n", position, total); }
    // The number tells finished from failed differently for each kind of
    // operation; the command's messages say how a file went.
    void Done(int) override { std::printf("    done\n"); }

private:
    int total = 0;
};

class SyncUser : public ClientUser {
public:
    // "//depot/a.psd#2 - updating W:\a.psd" and the like.
    void OutputInfo(char, const char* text) override { std::printf("%s\n", text); }
    void OutputError(const char* text) override { std::fprintf(stderr, "%s", text); }
    // Asks the server to report progress, and makes the object that shows
    // it; the library asks only for files large enough to be worth it.
    int ProgressIndicator() override { return 1; }
    ClientProgress* CreateProgress(int) override { return new PrintedProgress; }
};

}  // namespace

int main(int argc, char** argv)
{
    ClientApi client;
    client.SetProg("tarn-sync");

    Error e;
    client.Init(&e);
    if (e.Test())
        return Fail("connect", e);

    SyncUser user;
    client.SetArgv(argc - 1, argv + 1);
    client.Run("sync", &user);
    const bool failed = client.GetErrors() > 0;

    client.Final(&e);
    if (e.Test())
        return Fail("sync", e);
    return failed ? 1 : 0;
}
