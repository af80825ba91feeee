// Catalog group 1: the support library (dictionaries, format language,
// regular expressions and the other helpers of this folder).
#pragma once

#include "support/errorid.h"

namespace MsgSupport {
inline constexpr ErrorId ParamMissing = {TARN_MSG(4, 1, 33, 1, 9), "Required parameter '%arg%' not set!"};
inline constexpr ErrorId RegexError = {TARN_MSG(3, 1, 1, 1, 30), "Regular expression error: %text%"};
}  // namespace MsgSupport
