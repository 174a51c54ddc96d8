#pragma once
// The Manage command of the explorer toolbar, and the busy flag the item handlers read.
#include <memory>

#include "addin/core/module_state.h"
#include "platform/mailapi/outlook.h"

namespace trimly {

// True while a folder run, a removal or the exclude dialog is in progress.
bool IsBusy(const ModuleState& state);
// The explorer toolbar's Manage command: the Manage Attachments dialog for the folder
// shown, without waiting for it.
void cbbTrimlyToolMenu_Click(ModuleState& state);

}  // namespace trimly
