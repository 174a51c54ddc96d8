/*
 * Reports on standard error that this build has no windows and returns exit code 1.
 */
#include <iostream>

#include "host/cli/desktop_command.h"

namespace mailhost {

int run_desktop(StartOptions) {
    std::cerr << "trimly-host: this build has no windows (it was made without Qt 6); "
                 "\"trimly-host run\" works on a terminal\n";
    return 1;
}

}  // namespace mailhost
