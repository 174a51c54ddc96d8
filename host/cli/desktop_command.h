#pragma once
// `trimly-host gui` and `trimly-host compose --attach FILE...`: the host as a desktop
// program, with its windows over the same object model and event loop as the terminal
// session. The program links this; the host's library and its tests do not.
#include "host/cli/driver.h"

namespace mailhost {

// Runs until the person closes the last window (or the Send To message has gone);
// an exit code. Without a display it says so and returns 1.
int run_desktop(StartOptions options);

}  // namespace mailhost
