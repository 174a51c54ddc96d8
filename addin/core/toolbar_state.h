#pragma once
// The toolbars' state: the explorer toolbar and every button the explorer and item
// windows show. Held by the module state; a connection fills it and releases it.
#include <cstddef>
#include <memory>

#include "platform/mailapi/command_bars.h"

namespace trimly {

// The add-in's command bar buttons, each held in a member of the same name.
enum class ToolbarButton {
    Trimly,
    Combine,
    Options,
    HelpMenu,
    Expl,
    CombineExpl,
    OptionsExpl,
    ToolMenu,
    Results,
    Help
};
inline constexpr std::size_t kToolbarButtonCount = 10;

struct ToolbarState {
    std::shared_ptr<host::CommandBar> barExplorer;
    // The bar's visibility as last seen while the explorer showed a folder, and whether
    // it is hidden now because the explorer shows something else.
    bool blnBarVisible = false;
    bool blnBarHidden = false;
    // Item windows.
    std::shared_ptr<host::CommandBarButton> cbbTrimly, cbbTrimlyCombine, cbbTrimlyOptions,
        cbbTrimlyHelpMenu;
    // The explorer.
    std::shared_ptr<host::CommandBarButton> cbbTrimlyExpl, cbbTrimlyCombineExpl,
        cbbTrimlyOptionsExpl, cbbTrimlyToolMenu, cbbTrimlyResults, cbbTrimlyHelp;

    std::shared_ptr<host::CommandBarButton>& button(ToolbarButton which) {
        switch (which) {
            case ToolbarButton::Trimly:
                return cbbTrimly;
            case ToolbarButton::Combine:
                return cbbTrimlyCombine;
            case ToolbarButton::Options:
                return cbbTrimlyOptions;
            case ToolbarButton::HelpMenu:
                return cbbTrimlyHelpMenu;
            case ToolbarButton::Expl:
                return cbbTrimlyExpl;
            case ToolbarButton::CombineExpl:
                return cbbTrimlyCombineExpl;
            case ToolbarButton::OptionsExpl:
                return cbbTrimlyOptionsExpl;
            case ToolbarButton::ToolMenu:
                return cbbTrimlyToolMenu;
            case ToolbarButton::Results:
                return cbbTrimlyResults;
            case ToolbarButton::Help:
                break;
        }
        return cbbTrimlyHelp;
    }

    // Lets go of the explorer bar (deleted) and of the buttons it held.
    void release_explorer() {
        barExplorer.reset();
        cbbTrimlyExpl.reset();
        cbbTrimlyCombineExpl.reset();
        cbbTrimlyOptionsExpl.reset();
        cbbTrimlyToolMenu.reset();
        cbbTrimlyResults.reset();
        cbbTrimlyHelp.reset();
    }

    // Lets go of the toolbar and of every button.
    void release() { *this = ToolbarState{}; }
};

}  // namespace trimly
