// The entry points; those whose subsystems have not filled them yet do nothing.
#include "addin/core/entry_points.h"

#include "addin/compression/file_names.h"

namespace trimly {

void LoadZipForm() {}
void UnloadForms() {}
std::string StartupLevel1List() {
    return kStartupLevel1List;
}
void BuildExplorerToolbar(Trimly&) {}
void SaveBarPosition(Trimly&) {}
void RemoveInspectorButtons(Trimly&) {}
void SetupInspectorBar(Trimly&, const std::shared_ptr<host::Item>&) {}
void WordCleanup(Trimly&, const std::shared_ptr<host::Item>&) {}
void AddOptionsPage(Trimly&, const std::shared_ptr<host::PropertyPages>&) {}
void ExplorerFolderSwitch(Trimly&, const std::shared_ptr<host::Folder>&) {}

}  // namespace trimly
