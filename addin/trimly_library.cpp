// The loadable add-in: its factory and its registration, nothing else exported.
#include <cstring>

#include "addin/core/error_log.h"
#include "addin/core/settings.h"
#include "addin/lifecycle/connect.h"
#include "addin/ui/options_page.h"
#include "platform/registry/registry.h"

namespace {

platform::com::ClassRegistration registration() {
    static int anchor;
    return {trimly::kProgId, trimly::kClsid, "Tern Hill Trimly",
            platform::com::module_path(&anchor)};
}

// The page the add-in adds to the host's Options dialog.
platform::com::ClassRegistration page_registration() {
    static int anchor;
    return {trimly::kOptionsPageProgId, trimly::kOptionsPageClsid, "Tern Hill Trimly options page",
            platform::com::module_path(&anchor)};
}

}  // namespace

TERN_EXPORT int DllCreateInstance(const char* clsid, platform::com::Object** out) {
    try {
        if (!out || !clsid) return 1;
        if (std::strcmp(clsid, trimly::kOptionsPageClsid) == 0) {
            *out = trimly::NewOptionsPage().release();  // the caller's smart pointer owns it
            return 0;
        }
        if (std::strcmp(clsid, trimly::kClsid) != 0) return 1;
        *out = new trimly::Connect();  // the caller's smart pointer owns it
        return 0;
    } catch (...) {
        trimly::LogError("DllCreateInstance " + platform::current_exception_text());
        return 2;
    }
}

// Registers the class and lists the add-in for the host, loaded at start-up.
TERN_EXPORT int DllRegisterServer() {
    try {
        if (long rc = platform::com::register_class(registration()); rc != 0) return int(rc);
        if (long rc = platform::com::register_class(page_registration()); rc != 0) return int(rc);
        using namespace trimly;
        // For this user, or for every user when the package registers it.
        const Root listing = platform::registry::registration_root();
        bool ok = WriteSetting(listing, kAddinKey, "LoadBehavior", 3, REG_DWORD) &&
                  WriteSetting(listing, kAddinKey, "FriendlyName", "Tern Hill Trimly", REG_SZ) &&
                  WriteSetting(listing, kAddinKey, "Description",
                               "Tern Hill Trimly - zips and guards attachments", REG_SZ);
        // The class alone is no installation: the host finds the add-in by this listing.
        return ok ? 0 : int(platform::registry::ERROR_CANTWRITE);
    } catch (...) {
        trimly::LogError("DllRegisterServer " + platform::current_exception_text());
        return 2;
    }
}

TERN_EXPORT int DllUnregisterServer() {
    try {
        namespace reg = platform::registry;
        const long page = platform::com::unregister_class(page_registration());
        const long addin = platform::com::unregister_class(registration());
        // The listing goes too, so the host does not try to load what is gone.
        reg::Key root;
        long listing = reg::RegOpenKey(reg::registration_root(), "", root);
        if (listing == 0) listing = reg::RegDeleteTree(root, trimly::kAddinKey);
        if (listing == reg::ERROR_FILE_NOT_FOUND) listing = 0;
        return int(addin != 0 ? addin : page != 0 ? page : listing);
    } catch (...) {
        trimly::LogError("DllUnregisterServer " + platform::current_exception_text());
        return 2;
    }
}
