#pragma once
// Core's own steps of start-up and shutdown. The other subsystems declare their entry
// points in their own headers; the lifecycle calls them.
#include <memory>
#include <string>

#include "addin/core/module_state.h"
#include "platform/mailapi/outlook.h"

namespace trimly {

// The hidden form that holds the zip engine.
void LoadZipForm(ModuleState& state);
// Unloads the add-in's forms that are loaded (the zip form, the folder-run, options
// and timer forms).
void UnloadForms(ModuleState& state);
// The Level 1 list the connection starts from.
std::string StartupLevel1List();

}  // namespace trimly
