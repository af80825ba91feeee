// tarn-resolve: catches up with a file that someone else changed while it
// was open here. Sync schedules a resolve for every such file; resolve then
// streams a three-way merge (base, theirs, yours) through ClientUser::Resolve,
// which decides: a merge without conflicting changes is taken as merged; one
// with conflicts is left for a person (the file stays as it was, the resolve
// still pending).
//   tarn-resolve FILE...
// Exits 0 when every scheduled resolve was merged.
#include <cstdio>

#include "client/connection/clientapi.h"
#include "client/merge/clientmerge.h"
#include "report.h"

namespace {

class MergingUser : public ClientUser {
public:
    void OutputInfo(char, const char* text) override { std::printf("%s\n", text); }
    void OutputError(const char* text) override { std::fprintf(stderr, "%s", text); }

    // The merge is complete here: its counts say what changed where. The
    // library applies the answer (writes the merged file) afterwards.
    int Resolve(ClientMerge* merge, Error*) override
    {
        std::printf("merge: %d yours, %d theirs, %d both, %d conflicting\n", merge->GetYourChunks(),
                    merge->GetTheirChunks(), merge->GetBothChunks(), merge->GetConflictChunks());
        if (merge->GetConflictChunks() > 0) {
            ++skipped;
            return RESOLVE_SKIP;
        }
        return RESOLVE_MERGED;
    }

    int skipped = 0;
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: tarn-resolve FILE...\n");
        return 2;
    }
    ClientApi client;
    client.SetProg("tarn-resolve");

    Error e;
    client.Init(&e);
    if (e.Test())
        return Fail("connect", e);

    MergingUser user;
    client.SetArgv(argc - 1, argv + 1);
    client.Run("sync", &user);
    if (client.GetErrors() == 0) {
        client.SetArgv(argc - 1, argv + 1);
        client.Run("resolve", &user);
    }
    const bool failed = client.GetErrors() > 0 || user.skipped > 0;

    client.Final(&e);
    if (e.Test())
        return Fail("resolve", e);
    if (user.skipped)
        std::printf("%d file(s) with conflicts left to resolve by hand\n", user.skipped);
    return failed ? 1 : 0;
}
