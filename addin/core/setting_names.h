#pragma once
// The names of the add-in's values under its settings key, for the user and the machine
// alike: one spelling each, so a misspelt name fails to compile instead of reading a
// value nobody writes.
namespace trimly::setting {

// Which item kinds get the buttons and compression.
inline constexpr const char* kMailItems = "MailItems";
inline constexpr const char* kPostItems = "PostItems";
inline constexpr const char* kContactItems = "ContactItems";
inline constexpr const char* kDistListItems = "DistListItems";
inline constexpr const char* kApptItems = "ApptItems";
inline constexpr const char* kJournalItems = "JournalItems";
inline constexpr const char* kTaskItems = "TaskItems";
inline constexpr const char* kCustomItems = "CustomItems";

// The toggles of the bars.
inline constexpr const char* kOnOffState = "OnOffState";
inline constexpr const char* kCombine = "Combine";

// Compression.
inline constexpr const char* kExclude = "Exclude";
inline constexpr const char* kExcludeCompress = "ExcludeCompress";
inline constexpr const char* kZipBytes = "ZipBytes";
inline constexpr const char* kLevel = "Level";
inline constexpr const char* kAlwaysSelfEx = "AlwaysSelfEx";
inline constexpr const char* kAlwaysReset = "AlwaysReset";
inline constexpr const char* k32Bit = "32bit";

// Level 1 attachments.
inline constexpr const char* kBlock = "Block";
inline constexpr const char* kBlockOn = "BlockOn";
inline constexpr const char* kCheck = "Check";
inline constexpr const char* kWarn = "Warn";

// Messages, first start and the explorer bar's place.
inline constexpr const char* kNoMessage = "NoMessage";
inline constexpr const char* kNoWarningCDO = "NoWarningCDO";
inline constexpr const char* kNoPromptSchedule = "NoPromptSchedule";
inline constexpr const char* kFirstRun = "FirstRun";
inline constexpr const char* kEventLog = "EventLog";
inline constexpr const char* kTbVisible = "tbVisible";
inline constexpr const char* kTbTop = "tbTop";
inline constexpr const char* kTbLeft = "tbLeft";
inline constexpr const char* kTbHeight = "tbHeight";
inline constexpr const char* kTbRowIndex = "tbRowIndex";
inline constexpr const char* kTbPosition = "tbPosition";

}  // namespace trimly::setting
