#pragma once
#include <string>

namespace trimly {
inline constexpr int kVersionMajor = TRIMLY_VERSION_MAJOR;
inline constexpr int kVersionMinor = TRIMLY_VERSION_MINOR;
inline constexpr int kVersionRevision = TRIMLY_VERSION_REVISION;
// "major.minor.revision", as log lines and archive comments show it.
inline std::string VersionText() {
    return std::to_string(kVersionMajor) + "." + std::to_string(kVersionMinor) + "." +
           std::to_string(kVersionRevision);
}
}  // namespace trimly
