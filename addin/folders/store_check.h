#pragma once
// Which folders may be managed: those of the user's own mailbox and of local stores
// (personal folders), never public folders or another user's mailbox.
#include "addin/core/module_state.h"
#include "platform/mailapi/outlook.h"

namespace trimly {

enum class StoreVerdict {
    DefaultStore,  // the user's mailbox: the run counts in the statistics
    OtherStore,    // personal folders: runs, but not counted
    Refused,       // public folders or another user's mailbox
};

StoreVerdict CheckFolderStore(ModuleState& state, host::Folder& folder);

}  // namespace trimly
