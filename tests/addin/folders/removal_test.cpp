// Removing the attachments of the explorer's selection.
#include "tests/addin/folders/folders_fixture.h"

using namespace folders_testing;

namespace {

class Removal : public FoldersTest {};

// Four messages go into Inbox: a plain mail with two attachments, a meeting request, a post of a
// custom kind, and a mail with no attachments. All four are selected, but only the plain mail is
// expected to lose its attachments.
TEST_F(Removal, OnlyItemsOfStandardKindsLoseTheirAttachments) {
    auto inbox = folder("\\Inbox");
    put(inbox, message("Mail", {{"a.doc", "a"}, {"b.zip", "b"}}));
    put(inbox, message("Meeting", {{"agenda.doc", "x"}}, {}, "IPM.Schedule.Meeting.Request"));
    put(inbox, message("Custom post", {{"c.doc", "c"}}, {}, "IPM.Post.Custom"));
    put(inbox, message("Bare", {}));
    // Snapshot of every item's files, so the items that must stay unchanged can be compared after
    // the run.
    const auto before = files(inbox);
    auto form = open_dialog("\\Inbox");
    host->select(host->items(inbox));
    form->check("chkRemove", true);
    // Queues the Yes that answers the single confirmation question checked below.
    answer({sys::vbYes});
    form->click("cmdOK");
    EXPECT_FALSE(form->is_loaded());
    ASSERT_EQ(box->shown.size(), 1u);
    EXPECT_EQ(box->shown[0].text, "Remove attachments from selected items in Inbox?");
    EXPECT_TRUE(stored(inbox, "Mail").attachments.empty());
    auto after = files(inbox);
    // The test reads before with at because it is const, and after with the subscript. The
    // streamed name tells which of the three items changed.
    for (const char* untouched : {"Meeting", "Custom post", "Bare"})
        EXPECT_EQ(after[untouched], before.at(untouched)) << untouched;
    // The progress bar counted the two items of standard kinds.
    EXPECT_EQ((*form)["ProgressBar1"].value.as_long(), 2);
    // The bar's maximum is the size of the whole selection, four, so skipped items still take up
    // part of its range.
    EXPECT_EQ((*form)["ProgressBar1"].max, 4);
    // Removal keeps no log and no statistics.
    EXPECT_TRUE(run_logs().empty());
    EXPECT_EQ(state().results.InOriginal, 0);
}

// No answer is queued, because an empty selection asks nothing. The one message is a notice, and
// the form unloads after it.
TEST_F(Removal, AnEmptySelectionIsToldAndTheDialogCloses) {
    auto form = open_dialog("\\Inbox");
    host->select({});
    form->check("chkRemove", true);
    form->click("cmdOK");
    ASSERT_EQ(box->shown.size(), 1u);
    EXPECT_EQ(box->shown[0].text, "You must select items for attachment removal.");
    EXPECT_FALSE(form->is_loaded());
}

TEST_F(Removal, SignedMailKeepsItsSignature) {
    auto inbox = folder("\\Inbox");
    // The message is multipart/signed, and its only part with an attachment disposition is the
    // smime.p7s signature.
    put_raw(inbox,
            "From: a@example.org\r\nSubject: Signed\r\nMIME-Version: 1.0\r\nContent-Type: "
            "multipart/signed; protocol=\"application/pkcs7-signature\"; boundary=\"S\"\r\n\r\n"
            "--S\r\nContent-Type: text/plain\r\n\r\nhi\r\n--S\r\nContent-Type: "
            "application/pkcs7-signature; name=\"smime.p7s\"\r\nContent-Disposition: "
            "attachment; filename=\"smime.p7s\"\r\n\r\nsig\r\n--S--\r\n");
    const auto before = files(inbox);
    auto form = open_dialog("\\Inbox");
    host->select(host->items(inbox));
    form->check("chkRemove", true);
    answer({sys::vbYes});
    form->click("cmdOK");
    // The test compares all of the folder's files, not a count, so the signature part must still
    // be there byte for byte.
    EXPECT_EQ(files(inbox), before);
}

}  // namespace
