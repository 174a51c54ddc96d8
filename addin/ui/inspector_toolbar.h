#pragma once
// The item windows' buttons: On/Off, Combine/Separate and Options on the "Standard"
// bar and an entry in the "Help" menu, fitted to the settings as each window opens.
#include "addin/core/module_state.h"

namespace trimly {

// Fits the buttons of every open item window to the settings.
void RefreshInspectorBars(ModuleState& state);

void cbbTrimly_Click(ModuleState& state);
void cbbTrimlyCombine_Click(ModuleState& state);
void cbbTrimlyOptions_Click(ModuleState& state);
void cbbTrimlyHelpMenu_Click(ModuleState& state);

}  // namespace trimly
