#pragma once
namespace trimly {
inline constexpr int kVersionMajor = TRIMLY_VERSION_MAJOR;
inline constexpr int kVersionMinor = TRIMLY_VERSION_MINOR;
inline constexpr int kVersionRevision = TRIMLY_VERSION_REVISION;
}  // namespace trimly
