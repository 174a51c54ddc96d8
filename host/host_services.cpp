// The host's services library: the host running in this process, the classes it
// registers for class activation, and the creation the library hands back to it.
#include "host/cdo_session.h"

#include <cstdlib>
#include <filesystem>

#include "host/object_model.h"
#include "host/text_util.h"
#include "platform/system/system.h"

namespace mailhost {

namespace {

std::weak_ptr<ApplicationImpl>& running() {
    static std::weak_ptr<ApplicationImpl> app;
    return app;
}

platform::com::ClassRegistration registration(const char* prog_id, const char* clsid,
                                              const char* text) {
    return {prog_id, clsid, text, services_library_path()};
}

}  // namespace

void set_running_application(const std::shared_ptr<ApplicationImpl>& app) {
    running() = app;
}
std::shared_ptr<ApplicationImpl> running_application() {
    return running().lock();
}

std::string services_library_path() {
    if (const char* p = std::getenv("TRIMLY_HOST_SERVICES"); p && *p) return p;
    // Installed: in the add-in's folder, found from the program's own place.
    static int anchor;
    const std::string installed =
        platform::system::installed_path(platform::system::module_folder(&anchor),
                                         TRIMLY_BIN_TO_ADDIN) +
        "/" TRIMLY_HOST_SERVICES_NAME;
    std::error_code ec;
    if (std::filesystem::exists(installed, ec)) return installed;
#ifdef TRIMLY_HOST_SERVICES_PATH
    return TRIMLY_HOST_SERVICES_PATH;
#else
    return {};
#endif
}

void sync_class_registrations(ApplicationImpl& app) {
    if (services_library_path().empty()) return;
    const auto installer = registration(kInstallerProgId, kInstallerClsid, "Mail host installer");
    const auto session =
        registration(kSessionProgId, kSessionClsid, "Collaboration Data Objects session");
    // A registration already there (the user's, or the machine's from the package) is
    // not written again: a start then writes nothing to the user's hive.
    if (!platform::com::is_registered(installer) && platform::com::register_class(installer) != 0)
        app.profile().log("cannot register the installer class");
    if (app.profile().setting("cdo") == "installed") {
        if (!platform::com::is_registered(session) && platform::com::register_class(session) != 0)
            app.profile().log("cannot register CDO");
    } else {
        platform::com::unregister_class(session);
    }
}

}  // namespace mailhost

int trimly_host_create_object(const char* clsid, platform::com::Object** out) {
    try {
        if (!clsid || !out) return 1;
        std::unique_ptr<platform::com::Object> obj;
        if (mailhost::iequals(clsid, mailhost::kSessionClsid)) {
            obj = mailhost::make_cdo_session();
        } else if (mailhost::iequals(clsid, mailhost::kInstallerClsid)) {
            obj = mailhost::make_installer();
        } else {
            return 1;
        }
        *out = obj.release();
        return 0;
    } catch (...) {
        return 1;
    }
}
