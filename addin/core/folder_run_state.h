#pragma once
// What folder runs, attachment removal and schedules keep between calls: the busy flag
// the item handlers read, the per-folder attachment count, the run's settings, and the
// dialog and timer forms while they are loaded. Nothing here needs to outlive a crash:
// every changed message is already stored whole before the next one is read.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/forms/form.h"

namespace trimly {

struct FolderRunState {
    // A run, a removal or the exclude dialog is in progress.
    bool blnBusy = false;
    std::int32_t lngAttachCount = 0;
    bool blnCustomItems = false;
    std::string strExcludeCompress;
    std::int16_t intLevel = 5;
    std::string strWorkPath;
    // The folder lies in a store other than the default one: no statistics.
    bool blnOtherStore = false;
    // Signed or encrypted messages of the current folder, left as they are.
    std::int32_t lngSkippedSecure = 0;

    // The Manage Attachments dialog and the hidden timer form, while loaded.
    std::shared_ptr<platform::forms::Form> frmCompress;
    std::shared_ptr<platform::forms::Form> frmTimer;
};

}  // namespace trimly
