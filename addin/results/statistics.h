#pragma once
// The statistics store: the five byte counters kept in one hidden message of the
// Inbox, each a named 32-bit property, so they outlive the host.
#include "addin/core/module_state.h"

namespace trimly {

inline constexpr const char* kResultsMessageClass = "IPM.Post.Trimly Compression Results";
inline constexpr const char* kResultsSubject = "Trimly Compression Results";
// The form template published for the results message's class, in the data folder.
inline constexpr const char* kResultsFormTemplate = "Trimly.oft";

inline constexpr const char* kInDeletedStationery = "Incoming Deleted Stationery";
inline constexpr const char* kInOriginal = "Incoming Original Attachments";
inline constexpr const char* kInCompressed = "Incoming Compressed Attachments";
inline constexpr const char* kOutOriginal = "Outgoing Original Attachments";
inline constexpr const char* kOutCompressed = "Outgoing Compressed Attachments";

// The statistics store: read once at start-up, written after every addition and at
// shutdown. False when CDO is not available or a step failed.
bool LoadResults(ModuleState& state);
bool SaveResults(ModuleState& state);

}  // namespace trimly
