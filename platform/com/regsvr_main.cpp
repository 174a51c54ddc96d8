// regsvr [-u] LIBRARY...: registers (or with -u unregisters) class libraries.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/com/com.h"

int main(int argc, char** argv) {
    bool unregister = false;
    int status = 0, count = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-u") == 0) {
            unregister = true;
            continue;
        }
        ++count;
        try {
            unregister ? platform::com::unregister_server(argv[i])
                       : platform::com::register_server(argv[i]);
            std::printf("%s %s\n", unregister ? "Unregistered" : "Registered", argv[i]);
        } catch (const platform::HostError& e) {
            std::fprintf(stderr, "regsvr: %s\n", e.description.c_str());
            status = 1;
        }
    }
    if (count == 0) {
        std::fprintf(stderr, "usage: regsvr [-u] LIBRARY...\n");
        return 2;
    }
    return status;
}
