#pragma once
// The desktop's MIME defaults, asked in-process: GIO's answer (as file managers get
// it) and the mimeapps.list files read in the freedesktop.org order. No program is
// started for a question or for the one write.
#include <string>
#include <string_view>

namespace platform::system {

enum class MimeOutcome {
    kDone,
    kEntryMissing,  // the desktop entry to make the default is not installed
    kFailed,        // the desktop's configuration could not be written
};

struct MimeResult {
    MimeOutcome outcome = MimeOutcome::kFailed;
    // Why it failed, for a log line.
    std::string detail;
    bool ok() const { return outcome == MimeOutcome::kDone; }
};

// The desktop entry ("org.kde.ark.desktop") the desktop opens `mime_type` with: a
// default named in a mimeapps.list, else an installed program that claims the type.
// Empty when there is none.
std::string query_default_application(std::string_view mime_type);

// Only a default that a mimeapps.list names (the user's, the desktop's or the
// system's, first installed entry in the freedesktop.org lookup order); empty when none does.
std::string named_default_application(std::string_view mime_type);

// Makes the installed `desktop_entry` this user's default for `mime_type`
// ($XDG_CONFIG_HOME/mimeapps.list).
MimeResult set_default_application(std::string_view desktop_entry, std::string_view mime_type);

}  // namespace platform::system
