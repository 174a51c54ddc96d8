#pragma once
// The toolbars' state: the explorer toolbar and every button the explorer and item
// windows show. Held by the module state; a connection fills it and releases it.
#include <memory>

#include "addin/core/host/command_bars.h"

namespace trimly {

struct ToolbarState {
    std::shared_ptr<host::CommandBar> barExplorer;
    // Item windows.
    std::shared_ptr<host::CommandBarButton> cbbTrimly, cbbTrimlyCombine, cbbTrimlyOptions,
        cbbTrimlyHelpMenu;
    // The explorer.
    std::shared_ptr<host::CommandBarButton> cbbTrimlyExpl, cbbTrimlyCombineExpl,
        cbbTrimlyOptionsExpl, cbbTrimlyToolMenu, cbbTrimlyResults, cbbTrimlyHelp;

    // Lets go of the toolbar and of every button.
    void release() { *this = ToolbarState{}; }
};

}  // namespace trimly
