#include "support/errorlog.h"

// Interim; the full reporter follows.
Error AbortError;
void Error::SetSystemError(const char*, const char*) {}
void Error::SetNetError(const char*, const char*) {}
void Error::SetNetErrorSecond(const char*, const char*) {}
