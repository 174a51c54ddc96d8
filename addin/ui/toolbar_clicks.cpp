// A click on any of the add-in's buttons, sent on to the handler of its member.
#include "addin/ui/toolbar_clicks.h"

#include "addin/folders/manage_command.h"
#include "addin/results/results_report.h"
#include "addin/ui/explorer_toolbar.h"
#include "addin/ui/inspector_toolbar.h"

namespace trimly {

// Picks the handler from `which` alone and passes it only the module state; the clicked control
// and the cancel-default flag are never read or set, so the host's default handling of the click
// is left as it is.
void ToolbarButtonClick(ModuleState& state, ToolbarButton which,
                        const std::shared_ptr<host::CommandBarButton>& /*ctrl*/,
                        bool& /*cancel_default*/) {
    // Each enumerator listed has exactly one handler; a value not listed matches no case and the
    // click does nothing.
    switch (which) {
        case ToolbarButton::Trimly:
            return cbbTrimly_Click(state);
        case ToolbarButton::Combine:
            return cbbTrimlyCombine_Click(state);
        case ToolbarButton::Options:
            return cbbTrimlyOptions_Click(state);
        case ToolbarButton::HelpMenu:
            return cbbTrimlyHelpMenu_Click(state);
        // The Expl, CombineExpl and OptionsExpl members reach handlers of their own, separate from
        // those of Trimly, Combine and Options.
        case ToolbarButton::Expl:
            return cbbTrimlyExpl_Click(state);
        case ToolbarButton::CombineExpl:
            return cbbTrimlyCombineExpl_Click(state);
        case ToolbarButton::OptionsExpl:
            return cbbTrimlyOptionsExpl_Click(state);
        case ToolbarButton::ToolMenu:
            return cbbTrimlyToolMenu_Click(state);
        case ToolbarButton::Results:
            return cbbTrimlyResults_Click(state);
        case ToolbarButton::Help:
            return cbbTrimlyHelp_Click(state);
    }
}

}  // namespace trimly
