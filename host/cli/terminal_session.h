#pragma once
// `trimly-host run`: the person acts on the host by typed commands while the host's
// event loop goes on (reminders raised by themselves, form timers, windows). Forms show
// on the terminal, or in windows when the person chose them and a display is there.
#include <functional>
#include <memory>

#include "host/cli/driver.h"
#include "platform/forms/glib_event_loop.h"
#include "platform/forms/renderer.h"

namespace mailhost {

// Forms, dialogs and the pointer in windows: made by the program (which links Qt) when
// TRIMLY_UI=qt and a display can be opened; without forms otherwise, and the terminal
// shows everything.
using WindowRendererFactory =
    std::function<trimly::host::UserInterface(platform::forms::GLibLoop& loop)>;

// Starts the host with the session's ways to the person (the add-ins get them as they
// connect), runs the session on standard input and output until "quit" or the end of
// input, then quits the host.
int run_terminal_session(StartOptions options, const WindowRendererFactory& windows = {});

}  // namespace mailhost
