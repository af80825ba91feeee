// StrBufDict: a dictionary that owns copies of its names and values. Spare
// entries and their blocks survive clears, so a dictionary refilled for
// every message stops allocating after the first.
#pragma once

#include "support/base/strpairdict.h"

class StrBufDict : public StrPairDict<StrBuf> {};
