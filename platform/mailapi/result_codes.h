#pragma once
// The numbers the mail host's objects raise, negative as the original runtime reported
// them, so log lines and the add-in's checks read the same.
#include <cstdint>

namespace trimly::host {

constexpr long hresult(unsigned long v) {
    return static_cast<long>(static_cast<std::int32_t>(v));
}

// A call the object refused: an index outside a collection, a filter that does not
// parse, a property that does not exist.
inline constexpr long DISP_E_EXCEPTION = hresult(0x80020009);

// An object that is not there (any more): an item moved or deleted, a folder, store or
// attachment that cannot be found.
inline constexpr long MAPI_E_NOT_FOUND = hresult(0x8004010F);

}  // namespace trimly::host
