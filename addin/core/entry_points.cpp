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

}  // namespace trimly
