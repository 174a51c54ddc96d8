#pragma once
#include "addin/core/module_state.h"

namespace trimly {

// Creates and logs on the shared CDO session (state.objSession); offers to install CDO
// when it is missing. True when the session works.
bool CheckCDO(ModuleState& state);
// True when the host's CDO feature is installed locally or its installation succeeded.
bool InstallCDO(ModuleState& state);

}  // namespace trimly
