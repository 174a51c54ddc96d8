#pragma once
// Text from outside (a subject, a file or folder name) as it may be written to a
// terminal: control characters would be read by the terminal as commands (colours,
// titles, cursor moves, a cleared screen), so they are written as escapes instead.
#include <string>
#include <string_view>

namespace platform {

// C0 and C1 controls and DEL as "\t", "\n", "\r", "\xNN" or "\u009b"; the bidirectional
// overrides and isolates (which reorder what is shown) as "\u202e"; a byte that is no part
// of valid UTF-8 as "\xNN"; a backslash as "\\", so that what is shown reads one way.
std::string terminal_text(std::string_view text);

}  // namespace platform
