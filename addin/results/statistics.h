#pragma once
// The statistics store: the five byte counters kept in one hidden message of the
// Inbox, each a named 32-bit property, so they outlive the host.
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

}  // namespace trimly
