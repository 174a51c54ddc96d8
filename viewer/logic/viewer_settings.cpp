/*
 * Keeps the viewer's preferences in a registry-style store reached through the platform registry
 * calls. ReadValue turns a stored value into text, a number or nothing, and ReadText and
 * ReadNumber convert between the two, so a caller gets its type either way. LoadSettings seeds the
 * extract folder and, on first run, the default preferences, then reads everything back into
 * ViewerState. SaveSettings writes the preferences back, while the job switches are reset on each
 * load and never stored.
 */
#include "viewer/logic/viewer_settings.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/system/system.h"
#include "viewer/logic/desktop_viewer.h"

namespace trimview {

using namespace platform::registry;

namespace {

// Only one backslash goes: "\\\\Software" keeps one.
std::string_view without_leading_backslash(std::string_view path) {
    if (!path.empty() && path.front() == '\\') path.remove_prefix(1);
    return path;
}

// Tries each PATH directory for an executable named program. With PATH "/usr/bin:/bin" it checks
// "/usr/bin/gedit", then "/bin/gedit". Empty parts, as in "a::b", are skipped rather than taken as
// the current folder. An unset PATH gives false.
bool on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::string_view rest = path;
    while (!rest.empty()) {
        size_t colon = rest.find(':');
        std::string dir(rest.substr(0, colon));
        if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0) return true;
        // The last part has no colon, so the loop ends after checking it.
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return false;
}

}  // namespace

StoredValue ReadValue(Root root, std::string_view key_path, std::string_view name) {
    Key key;
    if (RegOpenKey(root, without_leading_backslash(key_path), key) != ERROR_SUCCESS) return {};
    Value v;
    if (read_value(key, name, v) != ERROR_SUCCESS) return {};
    if (v.type == REG_SZ || v.type == REG_EXPAND_SZ) {
        std::string text(v.data.begin(), v.data.end());
        // Only one final NUL is dropped, so "abc" with two NULs keeps one.
        if (!text.empty() && text.back() == '\0') text.pop_back();
        return text;
    }
    // Data shorter than four bytes reads as nothing. The bytes are copied in host order and taken
    // as signed, so 0xFFFFFFFF reads as -1.
    if (v.type == REG_DWORD && v.data.size() >= 4) {
        std::uint32_t n = 0;
        std::memcpy(&n, v.data.data(), 4);
        return static_cast<std::int32_t>(n);
    }
    return {};
}

std::string ReadText(Root root, std::string_view key_path, std::string_view name) {
    StoredValue v = ReadValue(root, key_path, name);
    if (auto* s = std::get_if<std::string>(&v)) return *s;
    // A stored number comes back as decimal text, so DWORD 1 reads as "1".
    if (auto* n = std::get_if<std::int32_t>(&v)) return std::to_string(*n);
    return {};
}

std::int32_t ReadNumber(Root root, std::string_view key_path, std::string_view name) {
    StoredValue v = ReadValue(root, key_path, name);
    if (auto* n = std::get_if<std::int32_t>(&v)) return *n;
    if (auto* s = std::get_if<std::string>(&v)) {
        char* end = nullptr;
        long n = std::strtol(s->c_str(), &end, 10);
        // The whole text must parse: "12" gives 12, while "12a" or "" gives 0, as a missing value
        // does.
        if (end && end != s->c_str() && *end == '\0') return static_cast<std::int32_t>(n);
    }
    return 0;
}

bool WriteText(Root root, std::string_view key_path, std::string_view name, std::string_view text) {
    key_path = without_leading_backslash(key_path);
    // A path that is empty after the trim fails without touching the store.
    if (key_path.empty()) return false;
    Key key;
    if (RegCreateKey(root, key_path, key) != ERROR_SUCCESS) return false;
    return write_string(key, name, text, REG_SZ) == ERROR_SUCCESS;
}

bool WriteNumber(Root root, std::string_view key_path, std::string_view name, std::int32_t number) {
    key_path = without_leading_backslash(key_path);
    if (key_path.empty()) return false;
    Key key;
    if (RegCreateKey(root, key_path, key) != ERROR_SUCCESS) return false;
    // A negative number is stored as its 32-bit pattern and reads back unchanged through
    // ReadValue's signed cast.
    return write_dword(key, name, static_cast<DWORD>(number)) == ERROR_SUCCESS;
}

std::string DefaultViewerProgram() {
    // What the desktop opens plain text with, else the first text editor there is.
    if (std::string desktop = DesktopTextViewer(); !desktop.empty()) return desktop;
    // The first name found on PATH in this order wins.
    for (const char* p :
         {"gnome-text-editor", "gedit", "kwrite", "kate", "mousepad", "xed", "pluma", "featherpad"})
        if (on_path(p)) return p;
    // Returned even when this editor is not on PATH.
    return "gnome-text-editor";
}

void LoadSettings(ViewerState& s) {
    // Clears every slot, so slots with no stored value stay empty.
    s.RecentFolders = {};
    s.ExtractToFolder = ReadText(HKEY_CURRENT_USER, kSettingsKey, "ExtractDir0");
    if (s.ExtractToFolder.empty()) {
        // The documents folder: the shell's record of it where one was kept, else XDG's.
        s.ExtractToFolder = ReadText(HKEY_CURRENT_USER, kShellFoldersKey, "Personal");
        if (s.ExtractToFolder.empty()) s.ExtractToFolder = platform::system::documents_folder();
        // Stored so that later loads find it under ExtractDir0 without asking the desktop again.
        WriteText(HKEY_CURRENT_USER, kSettingsKey, "ExtractDir0", s.ExtractToFolder);
    }
    // Slot 0 reads ExtractDir0, the same value as ExtractToFolder.
    for (int i = 0; i < kRecentFolderSlots; ++i)
        s.RecentFolders[static_cast<size_t>(i)] =
            ReadText(HKEY_CURRENT_USER, kSettingsKey, "ExtractDir" + std::to_string(i));
    // Opened entries go to a folder only this user can enter.
    std::string work = platform::system::temp_folder();
    // "trimview" is appended directly, so "/tmp/" gives "/tmp/trimview". An empty temp folder
    // leaves TempFolder empty.
    s.TempFolder = work.empty() ? std::string() : work + "trimview";
    // A missing DefaultViewer counts as a first run. All five numbers are then written, replacing
    // any that were already stored.
    if (ReadText(HKEY_CURRENT_USER, kSettingsKey, "DefaultViewer").empty()) {
        WriteText(HKEY_CURRENT_USER, kSettingsKey, "DefaultViewer", DefaultViewerProgram());
        WriteNumber(HKEY_CURRENT_USER, kSettingsKey, "WarnOverwrite", 1);
        WriteNumber(HKEY_CURRENT_USER, kSettingsKey, "WarnOverwriteRO", 1);
        WriteNumber(HKEY_CURRENT_USER, kSettingsKey, "LF2CRLF", 0);
        WriteNumber(HKEY_CURRENT_USER, kSettingsKey, "AppendPath", 0);
        WriteNumber(HKEY_CURRENT_USER, kSettingsKey, "Gridlines", 0);
    }
    s.DefaultViewer = ReadText(HKEY_CURRENT_USER, kSettingsKey, "DefaultViewer");
    s.WarnOverwrite = ReadNumber(HKEY_CURRENT_USER, kSettingsKey, "WarnOverwrite");
    s.WarnOverwriteRO = ReadNumber(HKEY_CURRENT_USER, kSettingsKey, "WarnOverwriteRO");
    s.Gridlines = ReadNumber(HKEY_CURRENT_USER, kSettingsKey, "Gridlines");
    s.AppendPath = ReadNumber(HKEY_CURRENT_USER, kSettingsKey, "AppendPath");
    s.LF2CRLF = ReadNumber(HKEY_CURRENT_USER, kSettingsKey, "LF2CRLF");
    s.NameCodePage = ReadText(HKEY_CURRENT_USER, kSettingsKey, "NameCodePage");
    // These job switches start fresh on every load and SaveSettings does not store them.
    s.SavePaths = false;
    s.DeleteOriginals = false;
    s.UseTempFolder = true;
    s.ConfirmDelete = true;
    s.CompressionLevel = 5;
}

void SaveSettings(const ViewerState& s) {
    WriteText(HKEY_CURRENT_USER, kSettingsKey, "DefaultViewer", s.DefaultViewer);
    WriteNumber(HKEY_CURRENT_USER, kSettingsKey, "WarnOverwrite", s.WarnOverwrite);
    WriteNumber(HKEY_CURRENT_USER, kSettingsKey, "WarnOverwriteRO", s.WarnOverwriteRO);
    WriteNumber(HKEY_CURRENT_USER, kSettingsKey, "LF2CRLF", s.LF2CRLF);
    WriteNumber(HKEY_CURRENT_USER, kSettingsKey, "AppendPath", s.AppendPath);
    WriteNumber(HKEY_CURRENT_USER, kSettingsKey, "Gridlines", s.Gridlines);
    // ExtractToFolder owns ExtractDir0. The loop below therefore starts at slot 1 so
    // RecentFolders[0] cannot overwrite it. Empty slots keep whatever value is already stored.
    WriteText(HKEY_CURRENT_USER, kSettingsKey, "ExtractDir0", s.ExtractToFolder);
    WriteText(HKEY_CURRENT_USER, kSettingsKey, "NameCodePage", s.NameCodePage);
    for (int i = 1; i < kRecentFolderSlots; ++i) {
        const std::string& slot = s.RecentFolders[static_cast<size_t>(i)];
        if (!slot.empty())
            WriteText(HKEY_CURRENT_USER, kSettingsKey, "ExtractDir" + std::to_string(i), slot);
    }
}

}  // namespace trimview
