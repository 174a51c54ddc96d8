#include "host/cli/window_ui.h"

#include <cstdlib>
#include <iostream>
#include <string>

namespace mailhost {

// Built without Qt: the terminal shows every dialog.
WindowRendererFactory window_renderer_factory() {
    if (const char* ui = std::getenv("TRIMLY_UI"); ui && std::string(ui) == "qt")
        std::cerr << "trimly-host: built without Qt; the dialogs show here\n";
    return {};
}

}  // namespace mailhost
