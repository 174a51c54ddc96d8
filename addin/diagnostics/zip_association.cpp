#include "addin/diagnostics/zip_association.h"

#include "addin/core/install_paths.h"
#include "addin/core/settings.h"
#include "addin/core/error_log.h"
#include "platform/system/desktop_mime.h"

namespace trimly {

namespace {

constexpr const char* kZipMimeType = "application/zip";

void log_desktop_failure(const platform::system::MimeResult& r) {
    LogError("RegisterZipAssociation: " + r.detail +
                 "; the desktop's default program for zip archives is left as it is",
             kEventWarning);
}

}  // namespace

std::string ViewerProgramPath() {
    return AddinFolder() + "/trimview";
}

std::string ViewerDesktopEntry() {
    return TRIMVIEW_DESKTOP_ENTRY;
}

void RegisterDesktopZipDefault() {
    namespace sys = platform::system;
    const sys::MimeDefault current = sys::query_default_application(kZipMimeType);
    if (!current.result.ok()) return log_desktop_failure(current.result);
    if (!current.desktop_entry.empty()) return;
    const sys::MimeResult set = sys::set_default_application(ViewerDesktopEntry(), kZipMimeType);
    if (!set.ok()) log_desktop_failure(set);
}

void RegisterZipAssociation() {
    RegisterDesktopZipDefault();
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
}

}  // namespace trimly
