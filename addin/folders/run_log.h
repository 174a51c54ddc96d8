#pragma once
// The HTML log of a folder run: a table with one row per folder that had items with
// attachments and a total row. Folder names come from mail and are escaped; numbers
// are grouped in the user's locale.
#include <cstdint>
#include <string>
#include <string_view>

namespace trimly {

inline constexpr const char* kRunLogSubject = "Trimly Compress Attachments Log - ";

// The head and the header row; a scheduled run heads its second column "Attachments".
std::string RunLogHeader(bool scheduled);
std::string RunLogRow(std::string_view folder_path, std::int32_t attachments, std::int32_t original,
                      std::int32_t compressed);
std::string RunLogTotal(std::int32_t attachments, std::int32_t original, std::int32_t compressed);
// The end; a run that left signed or encrypted messages alone says how many.
std::string RunLogEnd(std::int32_t skipped_secure);

// Whole percent saved: (1 - compressed / original) * 100 truncated; 0 when nothing was
// original or the archive grew.
std::int32_t SavedPercent(std::int32_t original, std::int32_t compressed);

}  // namespace trimly
