#pragma once
// The error number of a failed write: a full disk (or quota) is told apart from other
// failures, as callers stop on it and tell the person.
#include <cerrno>

#include "platform/base/host_error.h"

namespace platform {

namespace err {
inline constexpr long kDiskFull = 61;  // "Disk full"
}  // namespace err

inline long write_error_number(int error) {
    return error == ENOSPC || error == EDQUOT ? err::kDiskFull : err::kPermissionDenied;
}

}  // namespace platform
