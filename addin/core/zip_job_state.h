#pragma once
// What the zip job runner reads and changes of the add-in's module state: the hidden
// form with the engine's controls, the item's one-shot options and the byte totals
// of folder runs and self-extractor checks.
#include <cstdint>

#include "addin/core/item_options.h"
#include "platform/base/releaser.h"
#include "platform/zip/zip_engine.h"

namespace trimly {

// The hidden form that holds the add-in's engine controls. It handles no events.
struct DZForm {
    platform::zip::ZipControl zipctrl;
    platform::zip::UnzipControl unzipctrl;
};

struct ZipJobState {
    DZForm dz;
    ItemOptions item_options;
    bool blnFolderRun = false;  // successful ZipFiles also sum the entry sizes
    std::int32_t lngOrigBytes = 0;
    std::int32_t lngCompBytes = 0;
    // Lets go of what each item's job held, off the send (see JobHoldings).
    platform::Releaser releaser;
};

}  // namespace trimly
