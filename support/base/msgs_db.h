// Catalog group 4: database and journal layer, spec and value parsing,
// mapping, request limits and memory exhaustion.
#pragma once

#include "support/base/errorid.h"

namespace MsgDb {
inline constexpr ErrorId TooBig = {TARN_MSG(4, 0, 39, 4, 33), "Request too large for server memory (try later?)."};
}  // namespace MsgDb

// Spec forms.
namespace MsgDb {
inline constexpr ErrorId SpecMissingBuiltin = {TARN_MSG(E_FAILED, 1, 1, 4, 60), "Spec is missing builtin field: '%field%'"};
}  // namespace MsgDb

// Mapping tables.
namespace MsgDb {
inline constexpr ErrorId TooWild2 = {TARN_MSG(E_FAILED, 0, 39, 4, 73),
                                     "Excessive combinations of wildcard %'...'% in path and maps."};
}  // namespace MsgDb
