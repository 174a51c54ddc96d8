#include "addin/diagnostics/zip_association.h"

#include <filesystem>

#include "addin/core/error_log.h"
#include "addin/core/install_paths.h"
#include "addin/core/settings.h"
#include "platform/system/desktop_mime.h"
#include "platform/system/system.h"

namespace trimly {

namespace {

constexpr const char* kZipMimeType = "application/zip";

void log_desktop_failure(const platform::system::MimeResult& r) {
    // A build tree has no installed viewer: that is expected there, not a fault.
    const bool missing = r.outcome == platform::system::MimeOutcome::kEntryMissing;
    LogError("RegisterZipAssociation: " + r.detail +
                 "; the desktop's default program for zip archives is left as it is",
             missing ? kEventInformation : kEventWarning);
}

}  // namespace

std::string ViewerProgramPath() {
    // A build tree keeps the viewer beside the add-in; an installation in bin/.
    const std::string beside = AddinFolder() + "/trimview";
    std::error_code ec;
    if (std::filesystem::exists(beside, ec)) return beside;
    return platform::system::installed_path(AddinFolder(), TRIMLY_ADDIN_TO_BIN) + "/trimview";
}

std::string ViewerDesktopEntry() {
    return TRIMVIEW_DESKTOP_ENTRY;
}

void RegisterDesktopZipDefault() {
    namespace sys = platform::system;
    const std::string viewer = ViewerDesktopEntry();
    // Another program that the desktop opens archives with keeps them; the viewer
    // offered only because it claims the type becomes the user's own default.
    const std::string offered = sys::query_default_application(kZipMimeType);
    if (!offered.empty() && offered != viewer) return;
    if (!offered.empty() && sys::named_default_application(kZipMimeType) == viewer) return;
    const sys::MimeResult set = sys::set_default_application(viewer, kZipMimeType);
    if (!set.ok()) log_desktop_failure(set);
}

void RegisterZipAssociation() {
    if (!ReadSetting(HKEY_CLASSES_ROOT, ".zip", "").as_text().empty()) return;
    const std::string viewer = ViewerProgramPath();
    const std::string icon = viewer + ",0";
    const std::string command = "\"" + viewer + "\" \"%1\"";
    struct Entry {
        Root root;
        const char* key;
        const char* name;
        std::string data;
    };
    const Entry entries[] = {
        {HKEY_CLASSES_ROOT, ".zip", "", "Trimly"},
        {HKEY_CLASSES_ROOT, "Trimly", "", "Trimly"},
        {HKEY_CLASSES_ROOT, "Trimly\\DefaultIcon", "", icon},
        {HKEY_CLASSES_ROOT, "Trimly\\shell", "", ""},
        {HKEY_CLASSES_ROOT, "Trimly\\shell\\open", "", ""},
        {HKEY_CLASSES_ROOT, "Trimly\\shell\\open\\command", "", command},
        {HKEY_LOCAL_MACHINE, "Software\\CLASSES\\.zip", "", "Trimly"},
        {HKEY_LOCAL_MACHINE, "Software\\CLASSES\\.zip", "Content Type",
         "application/x-zip-compressed"},
        {HKEY_LOCAL_MACHINE, "Software\\CLASSES\\Trimly\\DefaultIcon", "", icon},
        {HKEY_LOCAL_MACHINE, "Software\\CLASSES\\Trimly\\shell", "", ""},
        {HKEY_LOCAL_MACHINE, "Software\\CLASSES\\Trimly\\shell\\open", "", ""},
        {HKEY_LOCAL_MACHINE, "Software\\CLASSES\\Trimly\\shell\\open\\command", "", command},
    };
    // Each write takes what the system lets through.
    for (const auto& e : entries) WriteSetting(e.root, e.key, e.name, e.data, REG_SZ);
    RegisterDesktopZipDefault();
}

}  // namespace trimly
