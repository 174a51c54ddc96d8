// The installer: whether CDO is installed, and adding or removing it.
#include "host/cdo/cdo_session.h"

#include "host/model/object_model.h"
#include "host/store/text_util.h"
#include "platform/mailapi/cdo.h"

namespace mailhost {

using platform::HostError;
using platform::Variant;

namespace {

// Each call looks up the running host again, so with no host FeatureState answers unknown and
// ConfigureFeature throws; the object itself holds no state.
class InstallerImpl : public platform::com::Object, public trimly::host::Installer {
  public:
    // Only the Installer interface id is answered; any other id yields null.
    void* query_interface(std::string_view id) override {
        if (id == trimly::host::Installer::kInterfaceId)
            return static_cast<trimly::host::Installer*>(this);
        return nullptr;
    }
    // Product code and feature are compared case-insensitively with the running host's; after
    // that, only the exact profile setting "installed" means local, and any other value, including
    // an unset one, means absent.
    long FeatureState(const std::string& product_code, const std::string& feature) override {
        auto app = running_application();
        if (!app || !iequals(product_code, app->ProductCode()) || !iequals(feature, kCdoFeature))
            return trimly::host::INSTALLSTATE_UNKNOWN;
        return app->profile().setting("cdo") == "installed" ? trimly::host::INSTALLSTATE_LOCAL
                                                            : trimly::host::INSTALLSTATE_ABSENT;
    }
    void ConfigureFeature(const std::string& product_code, const std::string& feature,
                          long state) override {
        auto app = running_application();
        // The checks run product first, then feature, then state, so a wrong product raises 1605
        // even when the feature is also wrong.
        if (!app || !iequals(product_code, app->ProductCode()))
            throw HostError(1605,
                            "This action is only valid for products that are currently installed.");
        if (!iequals(feature, kCdoFeature)) throw HostError(1606, "Unknown feature.");
        if (state != trimly::host::INSTALLSTATE_LOCAL && state != trimly::host::INSTALLSTATE_ABSENT)
            throw HostError(platform::err::kInvalidProcedureCall,
                            "Invalid procedure call or argument");
        // The setting is stored before syncing, because sync_class_registrations reads it back to
        // decide whether to register or unregister the session class.
        app->profile().set_setting(
            "cdo", state == trimly::host::INSTALLSTATE_LOCAL ? "installed" : "absent");
        sync_class_registrations(*app);
    }
};

}  // namespace

std::unique_ptr<platform::com::Object> make_installer() {
    return std::make_unique<InstallerImpl>();
}

}  // namespace mailhost
