// Scripts load Lua source only. Lua does not verify precompiled chunks, and
// a crafted one reads and writes memory outside the interpreter, so every
// way in (load, loadfile, dofile, require's file searcher) is held to text
// and string.dump, which makes such chunks, is gone.
#pragma once

struct lua_State;

namespace textchunks {

// The mode every chunk of a script state is loaded with.
inline constexpr char kMode[] = "t";

// After the base, string and package libraries opened.
void Install(lua_State* L);

}  // namespace textchunks
