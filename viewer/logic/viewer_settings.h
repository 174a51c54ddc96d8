#pragma once
// The viewer's stored settings: values under the add-in's key of HKEY_CURRENT_USER,
// which the viewer shares with the add-in.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/registry/registry.h"
#include "viewer/logic/viewer_state.h"

namespace trimview {

inline constexpr const char* kSettingsKey =
    "Software\\Microsoft\\Office\\Outlook\\Addins\\TernHillTrimly.Connect";
inline constexpr const char* kShellFoldersKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

// A stored value as the viewer reads it: text (REG_SZ or REG_EXPAND_SZ, not expanded,
// one final NUL dropped), a number (REG_DWORD), or nothing (missing, other types).
using StoredValue = std::variant<std::monostate, std::string, std::int32_t>;
StoredValue ReadValue(platform::registry::Root root, std::string_view key_path,
                      std::string_view name);
std::string ReadText(platform::registry::Root root, std::string_view key_path,
                     std::string_view name);
std::int32_t ReadNumber(platform::registry::Root root, std::string_view key_path,
                        std::string_view name);
// Creates the key when needed; a leading backslash of the path is dropped and an empty
// path writes nothing. False when the write failed.
bool WriteText(platform::registry::Root root, std::string_view key_path, std::string_view name,
               std::string_view text);
bool WriteNumber(platform::registry::Root root, std::string_view key_path, std::string_view name,
                 std::int32_t number);

// The program for entries that nothing on the desktop opens: the desktop's default for
// plain text, else the first text editor found on PATH, else the GNOME one.
std::string DefaultViewerProgram();

void LoadSettings(ViewerState& state);
void SaveSettings(const ViewerState& state);

}  // namespace trimview
