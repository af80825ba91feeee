// string.find, string.match, string.gmatch and string.gsub over a matcher
// of the engine's own: the same results and errors as Lua 5.3's, but the
// matcher asks the script's limits (ScriptLimits) as it steps, so a pattern
// that backtracks for minutes stops at the time limit.
#pragma once

struct lua_State;

namespace patternmatch {

// Replaces the four functions in the string table of L (and so the string
// methods); without limits attached to L the matcher runs unbounded.
void Install(lua_State* L);

// How many matcher steps pass between two limit checks.
inline constexpr int kStepsPerCheck = 1024;

}  // namespace patternmatch
