/*
 * Answers which desktop entry opens a MIME type, and makes one entry the user's default, through
 * GIO and the mimeapps.list files. query_default_application takes GIO's resolved answer.
 * named_default_application walks the list files that mimeapps_lists builds from the XDG variables
 * at each call, and keeps the first entry that installed confirms through GIO.
 * set_default_application checks the entry the same way before GIO writes it. No state is kept
 * between calls.
 */
#include "platform/system/desktop_mime.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <cstdlib>
#include <vector>

#include "platform/base/text.h"

namespace platform::system {

namespace {

// An unset variable and one set to the empty string both give the fallback, so XDG_CONFIG_HOME=
// behaves like an unset one.
std::string env_or(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::string(v) : fallback;
}

// Empty pieces are dropped: "a::b:" gives {"a", "b"} and an empty text gives no parts, so a stray
// colon adds no folder and an unset XDG_CURRENT_DESKTOP adds no desktop lists.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(separator, start);
        if (end == std::string::npos) end = text.size();
        if (end > start) parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// The mimeapps.list files, most important first: for each folder the desktop's own
// lists ("kde-mimeapps.list") before the common one. Read from the environment at
// each call (GLib keeps its first answer for the process).
std::vector<std::string> mimeapps_lists() {
    const std::string home = env_or("HOME", "/");
    std::vector<std::string> folders{env_or("XDG_CONFIG_HOME", home + "/.config")};
    for (const auto& d : split(env_or("XDG_CONFIG_DIRS", "/etc/xdg"), ':')) folders.push_back(d);
    folders.push_back(env_or("XDG_DATA_HOME", home + "/.local/share") + "/applications");
    for (const auto& d : split(env_or("XDG_DATA_DIRS", "/usr/local/share:/usr/share"), ':'))
        folders.push_back(d + "/applications");
    std::vector<std::string> desktops;
    for (const auto& d : split(env_or("XDG_CURRENT_DESKTOP", ""), ':'))
        desktops.push_back(platform::to_lower(d));
    std::vector<std::string> lists;
    for (const auto& folder : folders) {
        // With XDG_CURRENT_DESKTOP "KDE" and HOME /home/u, the first two files are
        // /home/u/.config/kde-mimeapps.list and /home/u/.config/mimeapps.list.
        for (const auto& d : desktops) lists.push_back(folder + "/" + d + "-mimeapps.list");
        lists.push_back(folder + "/mimeapps.list");
    }
    return lists;
}

// Installed means GIO finds a desktop file of that id; the app info is freed on return.
bool installed(const std::string& desktop_entry) {
    g_autoptr(GDesktopAppInfo) app = g_desktop_app_info_new(desktop_entry.c_str());
    return app != nullptr;
}

}  // namespace

std::string query_default_application(std::string_view mime_type) {
    const std::string type(mime_type);
    // FALSE accepts any default, not only one that can open URIs.
    g_autoptr(GAppInfo) app = g_app_info_get_default_for_type(type.c_str(), FALSE);
    if (!app) return {};
    const char* id = g_app_info_get_id(app);
    return id ? id : "";
}

std::string named_default_application(std::string_view mime_type) {
    const std::string type(mime_type);
    for (const auto& list : mimeapps_lists()) {
        g_autoptr(GKeyFile) file = g_key_file_new();
        // A missing or unreadable list file is skipped rather than ending the search.
        if (!g_key_file_load_from_file(file, list.c_str(), G_KEY_FILE_NONE, nullptr)) continue;
        g_auto(GStrv) entries = g_key_file_get_string_list(file, "Default Applications",
                                                           type.c_str(), nullptr, nullptr);
        // An entry that is not installed is passed over for the next one.
        for (char** e = entries; e && *e; ++e)
            if (installed(*e)) return *e;
    }
    return {};
}

MimeResult set_default_application(std::string_view desktop_entry, std::string_view mime_type) {
    const std::string entry(desktop_entry), type(mime_type);
    // Only an installed entry: a default naming a missing one would open nothing.
    g_autoptr(GDesktopAppInfo) app = g_desktop_app_info_new(entry.c_str());
    if (!app)
        return {MimeOutcome::kEntryMissing, "the desktop entry " + entry + " is not installed"};
    g_autoptr(GError) error = nullptr;
    if (!g_app_info_set_as_default_for_type(G_APP_INFO(app), type.c_str(), &error))
        return {MimeOutcome::kFailed, std::string("cannot set the desktop's default: ") +
                                          (error ? error->message : "unknown error")};
    return {MimeOutcome::kDone, {}};
}

}  // namespace platform::system
