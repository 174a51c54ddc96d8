#pragma once
// CDO over the running host's profile, and the installer that adds or removes it.
// Both are created by ProgID ("MAPI.Session", "WindowsInstaller.Installer") from the
// host-services library, which hands creation back to the host running in the process.
#include <memory>
#include <string>

#include "platform/com/com.h"

namespace mailhost {

class ApplicationImpl;

// The host running in this process, if any (CDO sessions attach to it).
void set_running_application(const std::shared_ptr<ApplicationImpl>& app);
std::shared_ptr<ApplicationImpl> running_application();

inline constexpr const char* kSessionProgId = "MAPI.Session";
inline constexpr const char* kSessionClsid = "{6B1E4C2A-93D7-4F05-8A61-2C7E9B3D4F10}";
inline constexpr const char* kInstallerProgId = "WindowsInstaller.Installer";
inline constexpr const char* kInstallerClsid = "{A47C0E93-1B5D-4E28-9F36-D2B8C4E7A051}";
inline constexpr const char* kCdoFeature = "OutlookCDO";

// Where the host-services library is: $TRIMLY_HOST_SERVICES, else where the build put it.
std::string services_library_path();
// Registers the installer always and CDO when the profile says it is installed.
void sync_class_registrations(ApplicationImpl& app);

std::unique_ptr<platform::com::Object> make_cdo_session();
std::unique_ptr<platform::com::Object> make_installer();

}  // namespace mailhost

// What the host-services library calls back: creates the class, 0 on success.
TERN_EXPORT int trimly_host_create_object(const char* clsid, platform::com::Object** out);
