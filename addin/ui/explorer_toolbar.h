#pragma once
// The explorer's "Trimly" bar: Manage, Results and Help for the folder features, and
// the three toggles where Word edits mail in the first host version; its place is kept
// in the user's settings from one start of the host to the next.
#include <memory>

#include "addin/core/module_state.h"
#include "platform/mailapi/outlook.h"

namespace trimly {

// Applies the saved place ("tb..." values) to the bar; a bar never placed is shown.
void RestoreBarPosition(const std::shared_ptr<host::CommandBar>& bar);
// Brings the explorer toggles that exist into line with the settings.
void BringExplorerTogglesIntoLine(ModuleState& state);
// From an item window: where the explorer carries toggles, makes sure it has its bar and
// brings them into line; elsewhere deletes them.
void FitExplorerToggles(ModuleState& state);

void cbbTrimlyExpl_Click(ModuleState& state);
void cbbTrimlyCombineExpl_Click(ModuleState& state);
void cbbTrimlyOptionsExpl_Click(ModuleState& state);
void cbbTrimlyHelp_Click(ModuleState& state);

// The explorer toolbar.
void BuildExplorerToolbar(ModuleState& state, const std::shared_ptr<host::Explorer>& explorer);
void SaveBarPosition(ModuleState& state);
// The explorer that reports its folder switches is about to show new_folder (empty:
// something that is not a folder).
void ExplorerFolderSwitch(ModuleState& state, const std::shared_ptr<host::Explorer>& explorer,
                          const std::shared_ptr<host::Folder>& new_folder);

}  // namespace trimly
