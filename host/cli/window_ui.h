#pragma once
// The host's dialogs as windows: chosen with TRIMLY_UI=qt, used when a display can be
// opened (X11 or Wayland, or a Qt platform named in QT_QPA_PLATFORM). The program links
// this; the host's library and its tests never do.
#include "host/cli/terminal_session.h"

namespace mailhost {

// Empty when windows were not asked for or cannot be had (the terminal then shows the
// dialogs, and says why on standard error).
WindowRendererFactory window_renderer_factory();

}  // namespace mailhost
