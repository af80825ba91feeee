// Character stepping for path walks: the charset a new path object starts
// in, and the start of the character after p.
#pragma once

int PathCharSetDefault();
const char* PathNextChar(const char* p, int charSet);
// Whether a charset number is one of the Unicode sets.
bool PathCharSetIsUnicode(int charSet);
