#include "addin/core/item_options.h"

#include "platform/base/text.h"

namespace trimly {

ArchiveChoices::~ArchiveChoices() {
    platform::wipe_secret(password);
}

void ItemOptions::hand_over(ArchiveChoices& to) {
    to.password.assign(strItemPassword);
    platform::wipe_secret(strItemPassword);
    blnItemPassword = false;
    to.comment_on = !strItemComments.empty();
    to.comment = std::move(strItemComments);
    strItemComments.clear();
    blnItemComments = false;
}

void ItemOptions::take_back(ArchiveChoices& from) {
    strItemPassword.assign(from.password);
    platform::wipe_secret(from.password);
    blnItemPassword = !strItemPassword.empty();
    blnItemComments = from.comment_on;
    strItemComments = std::move(from.comment);
    from.comment_on = false;
}

}  // namespace trimly
