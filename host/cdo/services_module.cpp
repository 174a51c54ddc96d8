// The host-services library: the classes "MAPI.Session" and "WindowsInstaller.Installer"
// as class activation finds them. Their objects belong to the mail host running in the
// process, so creation is handed back to it; without a host there is nothing to create.
#include <dlfcn.h>

#include "platform/com/com.h"

namespace {
using CreateFn = int (*)(const char*, platform::com::Object**);
}

TERN_EXPORT int DllCreateInstance(const char* clsid, platform::com::Object** out) {
    try {
        auto fn = reinterpret_cast<CreateFn>(::dlsym(RTLD_DEFAULT, "trimly_host_create_object"));
        if (!fn) return 1;
        return fn(clsid, out);
    } catch (...) {
        return 1;
    }
}

// Registration is the host's own business (its installer registers CDO when the
// feature is installed); the library registers nothing by itself.
TERN_EXPORT int DllRegisterServer(void) {
    return 0;
}
TERN_EXPORT int DllUnregisterServer(void) {
    return 0;
}
