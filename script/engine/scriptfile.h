// Reading a script's source file (a Windows path) for the engine.
#pragma once

class StrBuf;

// The whole file into text; on failure false, with the formatted reason.
bool ReadScriptFile(const char* path, StrBuf& text, StrBuf& failure);
