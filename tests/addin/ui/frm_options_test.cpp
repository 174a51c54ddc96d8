// The item options dialog on items of the mail host: its marker, its choices reaching
// the archives of the marked item only, and its refusals.
#include "addin/ui/frm_options.h"

#include <gtest/gtest.h>

#include "addin/ui/frm_options.h"
#include "tests/addin/compression/send_fixture.h"

using namespace send_testing;
using trimly::Variant;
namespace sys = platform::system;

namespace {

class OptionsDialog : public SendTest {
  protected:
    sys::RecordingShell shell;
    std::unique_ptr<trimly::frmOptions> form;

    // Shown for the item of the active window, as the window's Options button does.
    trimly::frmOptions& show() {
        form = std::make_unique<trimly::frmOptions>(state(), *box, shell);
        form->open();
        form->painted();
        return *form;
    }
};

// Walks one mail through the dialog: a 30000-byte attachment and billing "client 1", a Yes to the
// password warning, then a password and a comment, then OK. After the send, the zip must open with
// that password, hold the original bytes and carry the comment, and the billing field must be
// "client 1" again.
TEST_F(OptionsDialog, ChoicesReachTheMarkedItemsArchiveAndItsBillingComesBack) {
    const std::string doc = text_bytes(30000, "secret");
    auto mail = compose("Contract", {file("contract.doc", doc)});
    mail->set_BillingInformation("client 1");
    // The Yes is taken by the warning that checking chkPassword raises; without it the check is
    // turned back, as the next test shows.
    answer({sys::vbYes});
    auto& f = show();
    EXPECT_EQ(f["txtSubject"].text, "Contract");
    // While the dialog is up, the item's billing field holds the marker in place of "client 1".
    // Only the sent message below shows the original value coming back.
    EXPECT_TRUE(mail->BillingInformation().starts_with("Trimly Options "));
    EXPECT_FALSE(f["txtPassword"].enabled);
    // check() reports whether the click was taken, so ASSERT stops the test at once if the box
    // stays unchecked.
    ASSERT_TRUE(f.check("chkPassword", true));
    EXPECT_TRUE(f["txtPassword"].enabled);
    EXPECT_EQ(f.focus(), "txtPassword");
    ASSERT_TRUE(f.type("txtPassword", "open sesame"));
    ASSERT_TRUE(f.check("chkComments", true));
    ASSERT_TRUE(f.type("txtComments", "Signed copy inside"));
    ASSERT_TRUE(f.click("OKButton"));
    EXPECT_FALSE(f.is_open());

    host->send(mail);
    auto out = the_sent_message();
    // The marker is gone from what leaves the host: the field read from the sent message is the
    // value set before the dialog.
    EXPECT_EQ(out.field("billing-information"), "client 1");
    fs::path z = saved(out.attachments.at(0), "contract.zip");
    expect_valid_zip(z, "open sesame");
    EXPECT_EQ(entry_bytes(z, "contract.doc", "open sesame"), doc);
    // The comment text ends up in the zip's archive comment, which zipinfo -z prints.
    EXPECT_NE(run_command("zipinfo -z " + shell_quote(z)).output.find("Signed copy inside"),
              std::string::npos);
}

// With No answered, the checkbox stays false, its text box stays disabled and holds no text.
TEST_F(OptionsDialog, AnsweringNoToThePasswordWarningLeavesItOff) {
    compose("Any", {});
    answer({sys::vbNo});
    auto& f = show();
    f.check("chkPassword", true);
    EXPECT_FALSE(f["chkPassword"].value.as_bool());
    EXPECT_FALSE(f["txtPassword"].enabled);
    EXPECT_EQ(f["txtPassword"].text, "");
}

// Both an empty and a non-empty billing value are tried, since an empty field must come back empty
// rather than keep the marker.
TEST_F(OptionsDialog, CancelRestoresTheBillingFieldExactlyAlsoWhenItWasEmpty) {
    for (const char* before : {"", "client 9"}) {
        auto mail = compose("Cancelled", {});
        mail->set_BillingInformation(before);
        auto& f = show();
        // Showing must have changed the field; otherwise the restore check after Cancel would pass
        // without proving anything.
        ASSERT_NE(mail->BillingInformation(), before);
        f.click("CancelButton");
        EXPECT_EQ(mail->BillingInformation(), before);
        EXPECT_FALSE(f.is_loaded());
        // Cancel also clears the marker kept in module state, not just the item's field.
        EXPECT_EQ(state().zip.item_options.strItemMarker, "");
    }
}

// The dialog is opened for Item A, and Item B's window becomes active before OK. OK then shows
// exactly one message naming A, records no comment choice and still closes the dialog.
TEST_F(OptionsDialog, OkOnAnotherItemNamesTheOriginalAndRecordsNothing) {
    compose("Item A", {});
    auto& f = show();
    f.check("chkComments", true);
    f.type("txtComments", "for A");
    compose("Item B", {});  // B's window is now the active one
    f.click("OKButton");
    ASSERT_EQ(box->shown.size(), 1u);
    EXPECT_NE(box->shown[0].text.find("Original item: Item A"), std::string::npos);
    EXPECT_FALSE(state().zip.item_options.blnItemComments);
    EXPECT_FALSE(f.is_open());
}

TEST_F(OptionsDialog, TheSelfExtractorIsOfferedOnlyForMailWhenExecutablesAreNotBlocked) {
    struct Case {
        int kind;
        int block_on;
        bool available;
    };
    for (const Case c :
         {Case{trimly::host::olContactItem, 0, false}, Case{trimly::host::olMailItem, 1, false},
          Case{trimly::host::olMailItem, 0, true}}) {
        // kind*10+block_on folds both fields into one number, so a failing pass can be told apart
        // in the output.
        SCOPED_TRACE(c.kind * 10 + c.block_on);
        setting("BlockOn", Variant(c.block_on));
        // CreateItem returns the host's item interface; the cast gives the driver's own type that
        // open() takes.
        auto item = std::dynamic_pointer_cast<mailhost::ItemImpl>(host->app()->CreateItem(c.kind));
        host->open(item);
        // The marker left by the previous pass is cleared before each new show.
        state().zip.item_options.strItemMarker.clear();
        auto& f = show();
        EXPECT_EQ(f["chkSelfEx"].enabled, c.available);
        // A disabled box turns the click back, so check() returns the same value as the enabled
        // flag.
        EXPECT_EQ(f.check("chkSelfEx", true), c.available);
        f.click("CancelButton");
    }
}

// The host is restarted in send-to mode with add-ins not loaded, and the add-in is connected by
// hand to the same module state.
TEST_F(OptionsDialog, AWindowOpenedBySendToCannotHaveOptions) {
    stop();
    mailhost::StartOptions o;
    o.profile = env / "profile";
    o.load_addins = false;
    o.send_to = true;
    o.ui.message_box = box;
    host = std::make_unique<mailhost::Driver>(o);
    addin = addin_testing::connect_trimly(*host, state());
    host->show_send_to_window();
    // In send-to mode, ShowItemOptions puts up one fixed message and leaves state().frmOptions
    // empty.
    trimly::ShowItemOptions(state());
    ASSERT_EQ(box->shown.size(), 1u);
    EXPECT_EQ(box->shown[0].text, trimly::kSendToModeText);
    EXPECT_FALSE(state().frmOptions);
}

}  // namespace
