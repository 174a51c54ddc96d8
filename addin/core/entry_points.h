#pragma once
// Steps of start-up, shutdown and the item events that belong to other subsystems.
// Each is one named entry point, filled by its own subsystem, and takes the module
// state whose records it reads and changes (the toolbars, the zip jobs, ...).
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
// The administrator's and the user's changes to the Level 1 list.
void AdjustLevel1List(ModuleState& state, std::string& level1_list);
// The explorer toolbar.
void BuildExplorerToolbar(ModuleState& state, const std::shared_ptr<host::Explorer>& explorer);
void SaveBarPosition(ModuleState& state);
void RemoveInspectorButtons(ModuleState& state);
// Fits an item window's buttons to the settings.
void SetupInspectorBar(ModuleState& state, const std::shared_ptr<host::Inspector>& inspector,
                       const std::shared_ptr<host::Item>& item);
// Word as the e-mail editor: the buttons leave the Word toolbar when the item closes.
void WordCleanup(ModuleState& state, const std::shared_ptr<host::Item>& item);
void ShowLevel1Warning(ModuleState& state, const std::shared_ptr<host::Item>& item);
// The item options dialog for the active item, shown without waiting for it.
void ShowItemOptions(ModuleState& state);
// The item options dialog leaves once the item it marked was compressed.
void UnloadOptionsForm(ModuleState& state);
// Send-time compression of one item. False when the item must be held back, neither sent
// nor saved: the person chose a password, a comment or a self-extractor for it and that
// could not be given (the person has been told why; the item keeps its attachments and,
// for its next try, its choices).
bool TrimlyItem(ModuleState& state, const std::shared_ptr<host::Item>& item);
// The statistics store: read once at start-up, written after every addition and at
// shutdown. False when CDO is not available or a step failed.
bool LoadResults(ModuleState& state);
bool SaveResults(ModuleState& state);
// Turns a combined archive into a self-extracting package (the factory keeps its
// description in the script file). The package file exists afterwards only when it
// was made.
void CreateTrimlyPackage(const std::string& script_path, const std::string& archive_path,
                         const std::string& package_path, const std::string& icon);
void AddOptionsPage(ModuleState& state, const std::shared_ptr<host::PropertyPages>& pages);
// The explorer that reports its folder switches is about to show new_folder (empty:
// something that is not a folder).
void ExplorerFolderSwitch(ModuleState& state, const std::shared_ptr<host::Explorer>& explorer,
                          const std::shared_ptr<host::Folder>& new_folder);
// A task's reminder: a schedule task starts its folder run three seconds later.
void ReminderFired(ModuleState& state, const std::shared_ptr<host::Item>& item);
// A click on one of the add-in's command bar buttons, with the button clicked and the
// cancel-default flag.
void ToolbarButtonClick(ModuleState& state, ToolbarButton which,
                        const std::shared_ptr<host::CommandBarButton>& ctrl, bool& cancel_default);
// True while a folder run, a removal or the exclude dialog is in progress.
bool IsBusy(const ModuleState& state);
// The explorer toolbar's Manage command: the Manage Attachments dialog for the folder
// shown, without waiting for it.
void cbbTrimlyToolMenu_Click(ModuleState& state);
// The explorer toolbar's Results command: the results report in the browser.
void cbbTrimlyResults_Click(ModuleState& state);

}  // namespace trimly
