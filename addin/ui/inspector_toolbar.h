#pragma once
// The item windows' buttons: On/Off, Combine/Separate and Options on the "Standard"
// bar and an entry in the "Help" menu, fitted to the settings as each window opens.
#include <memory>
#include "addin/core/module_state.h"
#include "platform/mailapi/outlook.h"

namespace trimly {

// Fits the buttons of every open item window to the settings.
void RefreshInspectorBars(ModuleState& state);

void cbbTrimly_Click(ModuleState& state);
void cbbTrimlyCombine_Click(ModuleState& state);
void cbbTrimlyOptions_Click(ModuleState& state);
void cbbTrimlyHelpMenu_Click(ModuleState& state);

void RemoveInspectorButtons(ModuleState& state);
// Fits an item window's buttons to the settings.
void SetupInspectorBar(ModuleState& state, const std::shared_ptr<host::Inspector>& inspector,
                       const std::shared_ptr<host::Item>& item);
// Word as the e-mail editor: the buttons leave the Word toolbar when the item closes.
void WordCleanup(ModuleState& state, const std::shared_ptr<host::Item>& item);

}  // namespace trimly
