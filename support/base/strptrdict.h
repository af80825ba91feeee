// StrPtrDict: a dictionary that borrows its names and values; the caller
// keeps the texts alive while the dictionary uses them.
#pragma once

#include "support/base/strpairdict.h"

class StrPtrDict : public StrPairDict<StrPtr> {};
