#pragma once
// The error log: one dated line per call in the work folder's trimly.log, and an
// event in the system log through Quillmark when it is installed.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/variant.h"

namespace trimly {

inline constexpr std::int32_t kEventError = 1;
inline constexpr std::int32_t kEventWarning = 2;
inline constexpr std::int32_t kEventInformation = 4;

// Never fails towards the caller.
void LogError(std::string_view text, std::int32_t event_type = kEventError);

// Appends one whole line (its line break included) to the log file in the work
// folder, as LogError does; for callers whose lines have their own form. Never fails
// towards the caller.
void AppendToErrorLog(const std::string& line);

// The dated line LogError appends for text at that time, CR LF included.
std::string ErrorLogLine(std::string_view text, platform::LocalTime when);

// True where the system keeps an application event log the add-in writes to.
bool IsWindowsNT();
// The installation data folder (help, templates); empty when unknown.
std::string WindowsFolder();

}  // namespace trimly
