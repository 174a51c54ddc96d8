// The entry points; those whose subsystems have not filled them yet do nothing.
#include "addin/core/entry_points.h"

#include "addin/core/extension_lists.h"
#include "addin/core/install_paths.h"

namespace trimly {

void LoadZipForm(ModuleState&) {}
void UnloadForms(ModuleState&) {}
std::string StartupLevel1List() {
    return kStartupLevel1List;
}
void BuildExplorerToolbar(ModuleState&, const std::shared_ptr<host::Explorer>&) {}
void SaveBarPosition(ModuleState&) {}
void RemoveInspectorButtons(ModuleState&) {}
void SetupInspectorBar(ModuleState&, const std::shared_ptr<host::Inspector>&,
                       const std::shared_ptr<host::Item>&) {}
void WordCleanup(ModuleState&, const std::shared_ptr<host::Item>&) {}
void AddOptionsPage(ModuleState&, const std::shared_ptr<host::PropertyPages>&) {}
void ExplorerFolderSwitch(ModuleState&, const std::shared_ptr<host::Folder>&) {}
void ToolbarButtonClick(ModuleState&, ToolbarButton, const std::shared_ptr<host::CommandBarButton>&,
                        bool&) {}

}  // namespace trimly
