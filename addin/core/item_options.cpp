#include "addin/core/item_options.h"

#include "platform/base/text.h"

namespace trimly {

void ItemOptions::clear_password() {
    platform::wipe_secret(strItemPassword);
    blnItemPassword = false;
}

}  // namespace trimly
