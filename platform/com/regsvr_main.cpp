// trimly-regsvr [--machine] [-u] LIBRARY...: registers (or with -u unregisters) class
// libraries; --machine does it for every user, in the machine-wide hive (the package's
// scripts, as root).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/com/com.h"
#include "platform/registry/registry.h"

int main(int argc, char** argv) {
    bool unregister = false;
    int status = 0, count = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-u") == 0) {
            unregister = true;
            continue;
        }
        if (std::strcmp(argv[i], "--machine") == 0) {
            // Read by the registry in this program and in the libraries it loads.
            ::setenv("TRIMLY_REGISTER_MACHINE", "1", 1);
            continue;
        }
        ++count;
        try {
            unregister ? platform::com::unregister_server(argv[i])
                       : platform::com::register_server(argv[i]);
            std::printf("%s %s%s\n", unregister ? "Unregistered" : "Registered", argv[i],
                        platform::registry::machine_wide_registration() ? " for every user" : "");
        } catch (const platform::HostError& e) {
            std::fprintf(stderr, "trimly-regsvr: %s\n", e.description.c_str());
            if (platform::registry::machine_wide_registration())
                std::fprintf(
                    stderr, "trimly-regsvr: the machine-wide hive is %s\n",
                    platform::registry::hive_path(platform::registry::HKEY_LOCAL_MACHINE).c_str());
            status = 1;
        }
    }
    if (count == 0) {
        std::fprintf(stderr, "usage: trimly-regsvr [--machine] [-u] LIBRARY...\n");
        return 2;
    }
    return status;
}
