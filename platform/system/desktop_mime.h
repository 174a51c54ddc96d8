#pragma once
// The desktop's MIME database, through xdg-mime: which desktop entry this user's file
// manager opens a type with, and making an entry that default.
#include <string>
#include <string_view>

namespace platform::system {

enum class MimeOutcome {
    kDone,
    kToolMissing,  // xdg-mime is not installed
    kFailed,       // xdg-mime ran and failed, or could not be run
};

struct MimeResult {
    MimeOutcome outcome = MimeOutcome::kFailed;
    // Why it failed, for a log line ("xdg-mime exited with status 2").
    std::string detail;
    bool ok() const { return outcome == MimeOutcome::kDone; }
};

struct MimeDefault {
    MimeResult result;
    // The default's desktop entry ("org.kde.ark.desktop"); empty when the type has none.
    std::string desktop_entry;
};

MimeDefault query_default_application(std::string_view mime_type);

// Makes `desktop_entry` this user's default for `mime_type`.
MimeResult set_default_application(std::string_view desktop_entry, std::string_view mime_type);

}  // namespace platform::system
