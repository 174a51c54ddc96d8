#include "host/cli/desktop_command.h"

#include <iostream>

#include "host/gui/desktop.h"
#include "host/gui/window_system.h"
#include "host/model/reminder_clock.h"
#include "platform/forms/glib_event_loop.h"

namespace mailhost {

int run_desktop(StartOptions options) {
    if (!gui::WindowSystem::display_available()) {
        std::cerr << "trimly-host: no display to show the windows on (DISPLAY or "
                     "WAYLAND_DISPLAY); \"trimly-host run\" works on a terminal\n";
        return 1;
    }
    platform::forms::GLibLoop loop;
    // The window system first: it makes the application object the others need, and
    // goes last.
    gui::WindowSystem windows(loop);
    options.ui = windows.ui();
    Driver host(options);
    ReminderClock reminders(*host.app(), loop);
    gui::Desktop desktop(host.app());
    desktop.show();
    // What fell due while the host was not running shows at once.
    reminders.check();
    loop.run_until([&] { return desktop.finished(); });
    desktop.quit();
    host.quit();
    return 0;
}

}  // namespace mailhost
