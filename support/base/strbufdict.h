// StrBufDict: a dictionary that owns copies of its names and values. Spare
// entries and their blocks survive clears, so a dictionary refilled for
// every message stops allocating after the first. Every set appends an entry,
// even for a name it holds (lookups find the first); a removal moves the
// last entry into the gap. A value pointer stays good until its entry is
// removed or the dictionary cleared (entries are reused).
#pragma once

#include "support/base/strpairdict.h"

class StrBufDict : public StrPairDict<StrBuf> {};
