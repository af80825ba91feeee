#include "client/mapping/mapendnames.h"

MapEndNames::MapEndNames(const MapTable& table) : open(false)
{
    for (const MapEntry* e = table.Head(); e && !open; e = e->next)
        if (e->type != MapExclude)
            Take(e->side[0]);
}

void MapEndNames::Take(const MapPattern& pattern)
{
    // The name is the literal run after the last slash; a wildcard there
    // could take any name.
    int start = pattern.End();
    while (start > 0 && pattern.Element(start - 1).kind == ME_LITERAL)
        --start;
    if (start > 0 && pattern.Element(start - 1).kind != ME_SLASH) {
        open = true;
        return;
    }
    const int length = pattern.End() - start;
    names.emplace_back(static_cast<int>(elements.size()), length);
    lengths |= length < 64 ? uint64_t{1} << length : 0;
    for (int i = start; i < pattern.End(); ++i)
        elements.push_back(pattern.Element(i));
}

bool MapEndNames::MayEndWith(std::string_view name) const
{
    if (open)
        return true;
    // Most names have a length no fixed name has.
    if (name.size() < 64 && !(lengths >> name.size() & 1))
        return false;
    for (const auto& [start, length] : names) {
        if (static_cast<size_t>(length) != name.size())
            continue;
        int i = 0;
        while (i < length && elements[static_cast<size_t>(start + i)].Matches(static_cast<unsigned char>(name[i])))
            ++i;
        if (i == length)
            return true;
    }
    return false;
}
