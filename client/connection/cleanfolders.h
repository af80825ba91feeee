#pragma once

#include <cstdint>
#include <functional>
#include <optional>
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
            Clear();
        lastCall = call;
        return this;
    }
    bool Contains(std::string_view folder) const { return folders.find(folder) != folders.end(); }
    void Add(std::string_view folder) { folders.emplace(folder); }
    void Clear()
    {
        folders.clear();
        permittedHead.reset();
    }

    // The text before the last separator of the last path that the check
    // permitted by its folder alone (no client path set, and the folder
    // found clean or the user's own): its other files need no second look.
    bool PermitsFolderOf(std::string_view head) const { return permittedHead && *permittedHead == head; }
    void PermitFolderOf(std::string_view head) { permittedHead.emplace(head); }

private:
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
    };
    std::unordered_set<std::string, Hash, std::equal_to<>> folders;
    std::optional<std::string> permittedHead;
    uint64_t lastCall = 0;
};
