#pragma once
// The folder run of the Manage dialog with its options given by the caller instead of the
// person: no dialog shown, no question asked, the counts handed back. What a host runs for
// an administrator over many mailboxes.
#include <memory>

#include "addin/core/module_state.h"
#include "platform/mailapi/folder_runner.h"
#include "platform/mailapi/outlook.h"

namespace trimly {

host::FolderRunOutcome RunFolderUnattended(ModuleState& state,
                                           const std::shared_ptr<host::Folder>& folder,
                                           const host::FolderRunOptions& options);

}  // namespace trimly
