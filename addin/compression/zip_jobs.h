#pragma once
// The zip job runner: the one place the add-in drives the zip engine. Every job runs
// synchronously and reports failure only through the engine's result code.
#include <cstdint>
#include <string>
#include <string_view>

#include "addin/core/zip_job_state.h"
#include "platform/base/variant.h"
#include "platform/zip/zip_engine.h"

namespace trimly {

inline constexpr const char* kLevel1WarningEntry =
    "!_Trimly Level 1 Attachment Warning - Readme.txt";

// Makes or adds to an archive from one path, or several paths each in double quotes
// joined by one blank; `choices` (an item's password and comment) are put on it when
// given. 0 on success, else the engine's code (logged as a warning).
std::int16_t ZipFiles(ZipJobState& state, std::string_view archive, std::string_view item_list,
                      std::int16_t level, const ArchiveChoices* choices = nullptr);

// Marks an archive holding entries of the listed extensions with the warning entry
// and comment. True when such entries were found (also when marking failed).
bool CheckZipContent(ZipJobState& state, std::string_view archive, std::string_view level1_list);

// Adds the archive's uncompressed and compressed entry sizes to the byte totals; an
// addition that would overflow leaves its total unchanged.
void SumZipEntrySizes(ZipJobState& state, std::string_view archive);

std::string ZipErrorText(std::int16_t code);

// The controls' neutral state for the add-in's jobs.
void ResetZipControl(platform::zip::ZipControl& zip, std::int16_t level);
void ResetUnzipControl(platform::zip::UnzipControl& unzip);

// The level of the setting "Level": "-ex" 9, "-ef" 3, "-es" 1, anything else 5.
std::int16_t CompressionLevel(const platform::Variant& setting);

// "Created by Tern Hill Trimly 2.2.2321 on " + the time as "General Date".
std::string CreationLine(platform::LocalTime when);

}  // namespace trimly
