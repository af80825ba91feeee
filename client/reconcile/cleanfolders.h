#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>

// Folders that the permitted-path check found to be no link leading out of
// the workspace, so that a scan, or a run of received files, probes each
// folder once rather than once per file. Any other call of the server's can
// change the workspace (a delete that removes a folder, a link moved in its
// place), so the set is trusted only while the calls that share it follow
// each other.
class CleanFolders {
public:
    // The set for the call being dispatched: emptied unless the previous
    // call of the connection was the last one that asked for it.
    CleanFolders* ForCall(uint64_t call)
    {
        if (call != lastCall + 1)
            folders.clear();
        lastCall = call;
        return this;
    }
    bool Contains(std::string_view folder) const { return folders.find(folder) != folders.end(); }
    void Add(std::string_view folder) { folders.emplace(folder); }
    void Clear() { folders.clear(); }

private:
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
    };
    std::unordered_set<std::string, Hash, std::equal_to<>> folders;
    uint64_t lastCall = 0;
};
