#pragma once
// A click on any of the add-in's buttons, sent on to the handler of its member.
#include <memory>

#include "addin/core/module_state.h"
#include "platform/mailapi/outlook.h"

namespace trimly {

// A click on one of the add-in's command bar buttons, with the button clicked and the
// cancel-default flag.
void ToolbarButtonClick(ModuleState& state, ToolbarButton which,
                        const std::shared_ptr<host::CommandBarButton>& ctrl, bool& cancel_default);

}  // namespace trimly
