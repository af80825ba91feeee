// IgnoreIndex: which rules of an ignore list a path can meet at all, so that
// a question tries a few rules instead of every one.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class IgnorePtrArray;
class MapPattern;

class IgnoreIndex {
public:
    // Files every rule of the list (markers aside) under a literal that a
    // path it matches must show, ASCII letters folded.
    explicit IgnoreIndex(const IgnorePtrArray& rules);

    // The positions, in list order, of the rules the path ('/' separators)
    // can match; the others cannot.
    void Candidates(std::string_view path, std::vector<int>* out) const;

private:
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
    };
    using Buckets = std::unordered_map<std::string, std::vector<int>, Hash, std::equal_to<>>;

    void File(const MapPattern& p, int position);
    static void Add(Buckets& to, std::string key, int position);
    static void Take(const Buckets& from, std::string_view key, std::vector<int>* out);

    Buckets byEnd;   // the last one to three bytes every match ends with
    Buckets byDirEnd;  // the last bytes of a directory name every match has
    std::vector<int> always;
};
