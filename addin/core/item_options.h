#pragma once
// The one-shot choices of the item options dialog for the one item it marked. The
// item is recognised at send time by the marker in its billing field; the first
// archive made for it consumes the password and the comment.
#include <string>

namespace trimly {

struct ItemOptions {
    // "Trimly Options " + date and time as the host stored it; empty: no item marked.
    std::string strItemMarker;
    // The marked item's billing field before the marker replaced it.
    std::string strSavedBilling;
    bool blnItemPassword = false;
    std::string strItemPassword;
    bool blnItemComments = false;
    std::string strItemComments;
    bool blnItemSelfEx = false;

    // The password wiped from memory and its choice consumed.
    void clear_password();
};

}  // namespace trimly
