/*
 * Moves the dialog's password and comment into one job's ArchiveChoices, wiping the password from
 * both ItemOptions and, on destruction, the choices.
 */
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

}  // namespace trimly
