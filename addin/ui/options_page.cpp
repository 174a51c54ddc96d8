// The add-in's page in the host's Options dialog.
#include "addin/core/entry_points.h"

namespace trimly {

void AddOptionsPage(ModuleState& state, const std::shared_ptr<host::PropertyPages>& pages) {
    if (state.blnNoPage) return;
    pages->Add("VEZ.Trimly", "Tern Hill Trimly");
}

}  // namespace trimly
