#pragma once
// The running byte counters of what compression saved, read from and written to the
// mailbox by the statistics store. Callers add to them, then save.
#include <cstdint>

#include "platform/base/variant.h"

namespace trimly {

struct CompressionResults {
    std::int32_t InDeletedStationery = 0;
    std::int32_t InOriginal = 0;
    std::int32_t InCompressed = 0;
    std::int32_t OutOriginal = 0;
    std::int32_t OutCompressed = 0;
};

// Adds bytes to a counter; a sum that would overflow 32 bits leaves it as it was.
inline void add_guarded(std::int32_t& counter, std::int32_t bytes) {
    if (auto sum = platform::checked_add(counter, bytes)) counter = *sum;
}

}  // namespace trimly
