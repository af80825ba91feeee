// The converters a client keeps, one per pair, made on first use.
#pragma once

#include <memory>

#include "support/charset/charsetcvt.h"

class CharSetCvtCache {
public:
    CharSetCvtCache() = default;
    ~CharSetCvtCache();
    CharSetCvtCache(const CharSetCvtCache&) = delete;
    CharSetCvtCache& operator=(const CharSetCvtCache&) = delete;

    // The converter for the pair, with its error state cleared, or null when
    // the pair has none. The cache keeps ownership.
    CharSetCvt* Get(int from, int to);

private:
    // From UTF-8, indexed by the target set; to UTF-8, indexed by the source set.
    std::unique_ptr<CharSetCvt*[]> fromUtf8;
    std::unique_ptr<CharSetCvt*[]> toUtf8;
};
