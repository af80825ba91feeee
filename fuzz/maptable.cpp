// Map tables and joins: two tables of "left right" lines (a leading '-',
// '+', '$', '@' or '&' picks the entry type), then paths to translate, the
// parts cut by "\n--\n". Matching cost still grows fast with wildcards, so
// the sizes are kept small.
#include <memory>
#include <cstring>
#include <sstream>
#include <string>

#include "client/mapping/maptable.h"
#include "fuzz/fuzzutil.h"

namespace {

void Fill(MapTable& table, const std::string& text)
{
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line) && table.Count() < 8;) {
        MapType type = MapInclude;
        const char* types = "-+$@&";
        if (!line.empty()) {
            if (const char* t = std::strchr(types, line[0]); t && *t) {
                type = static_cast<MapType>(1 + (t - types));
                line.erase(0, 1);
            }
        }
        size_t space = line.find(' ');
        std::string left = line.substr(0, space);
        std::string right = space == std::string::npos ? left : line.substr(space + 1);
        table.Insert(StrView(left.c_str()), StrView(right.c_str()), type);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 400)
        return 0;
    auto parts = fuzz::Split(data, size, 3);
    if (parts.size() < 3 || parts[2].size() > 40)
        return 0;
    MapTable a, b;
    Fill(a, parts[0]);
    Fill(b, parts[1]);
    StrBuf out;
    for (int dir = 0; dir < 2; ++dir) {
        a.Translate(dir, StrView(parts[2].c_str()), &out);
        b.Translate(dir, StrView(parts[2].c_str()), &out);
        MapTable::Overlaps(&a, dir, StrView(parts[2].c_str()));
    }
    std::unique_ptr<MapTable> joined(MapTable::Join(&a, 1, &b, 0, nullptr));
    if (joined)
        joined->Translate(0, StrView(parts[2].c_str()), &out);
    std::unique_ptr<MapTable> restricted(MapTable::Restrict(&a, 0, &b, 0, nullptr));
    a.Disambiguate(0);
    a.Translate(0, StrView(parts[2].c_str()), &out);
    return 0;
}
