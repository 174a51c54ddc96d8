#pragma once
// The one-shot choices of the item options dialog for the one item it marked. The
// item is recognised at send time by the marker in its billing field, and only then
// are the password and the comment handed over to that item's job.
#include <string>

namespace trimly {

// The password and comment one item's job puts on every archive it makes. Held by that
// job alone, so no other item's job can use or clear them; the password is wiped when
// the job ends.
struct ArchiveChoices {
    std::string password;  // empty: not encrypted
    bool comment_on = false;
    std::string comment;

    ArchiveChoices() = default;
    ArchiveChoices(const ArchiveChoices&) = delete;
    ArchiveChoices& operator=(const ArchiveChoices&) = delete;
    ~ArchiveChoices();
};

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

    // The password and the comment go to the marked item's job; nothing of them stays
    // here.
    void hand_over(ArchiveChoices& to);
};

}  // namespace trimly
