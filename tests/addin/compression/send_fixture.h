#pragma once
// The mail host on a real profile with the add-in connected, a sendmail program that
// keeps what it is handed, and helpers that read archives back with the tools a
// recipient has.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "addin/compression/file_names.h"
#include "addin/core/settings.h"
#include "addin/lifecycle/connect.h"
#include "addin/ui/frm_options.h"
#include "host/cli/driver.h"
#include "host/store/message.h"
#include "platform/base/format.h"
#include "platform/forms/scripted_renderer.h"
#include "platform/system/system.h"
#include "tests/support/addin.h"
#include "tests/support/archives.h"
#include "tests/support/error_log.h"
#include "tests/support/pinned_locale.h"
#include "tests/support/testing.h"

namespace send_testing {

namespace fs = std::filesystem;
using addin_testing::named;
using addin_testing::names;
using testing_support::entries;
using testing_support::entry_bytes;
using testing_support::expect_valid_zip;
using testing_support::random_bytes;
using testing_support::read_file;
using testing_support::run_command;
using testing_support::shell_quote;
using testing_support::text_bytes;
using testing_support::write_file;

class SendTest : public ::testing::Test {
  protected:
    testing_support::IsolatedEnvironment env;
    testing_support::ScopedEnv no_event_log{"TRIMLY_EVENTLOG", "0"};
    platform::ScopedFormatLocale pin{testing_support::pinned_locale("en_US.UTF-8")};
    // The person, answering through the host's message box.
    std::shared_ptr<platform::system::ScriptedMessageBox> box =
        std::make_shared<platform::system::ScriptedMessageBox>();
    std::unique_ptr<trimly::ModuleState> state_ = std::make_unique<trimly::ModuleState>();
    trimly::ModuleState& state() { return *state_; }
    std::unique_ptr<mailhost::Driver> host;
    std::shared_ptr<trimly::Connect> addin;
    fs::path files = env / "files";
    fs::path outbox = env / "handed-over";

    void SetUp() override {
        answer({});
        fs::create_directories(files);
        fs::create_directories(outbox);
        // A sendmail that keeps each message it is handed, as a mail program would.
        fs::path sendmail = env / "sendmail.sh";
        write_file(sendmail, "#!/bin/sh\nexec cat > " + shell_quote(outbox) +
                                 "/\"msg-$(date +%s%N)-$$.eml\"\n");
        fs::permissions(sendmail, fs::perms::owner_all);
        mailhost::Profile(env / "profile").set_setting("sendmail", sendmail.string());
        start();
    }
    void TearDown() override { stop(); }

    void answer(std::vector<int> answers) {
        *box = platform::system::ScriptedMessageBox(std::move(answers));
    }

    // The host with the add-in connected, as the add-in manager connects it.
    void start() {
        mailhost::StartOptions o;
        o.profile = env / "profile";
        o.load_addins = false;
        o.ui.message_box = box;
        host = std::make_unique<mailhost::Driver>(o);
        addin = addin_testing::connect_trimly(*host, state());
    }
    void stop() {
        if (!host) return;
        host->quit();
        host.reset();
        addin.reset();
    }
    // The host closes and starts again; the add-in's memory starts from nothing.
    void restart() {
        stop();
        state_ = std::make_unique<trimly::ModuleState>();
        start();
    }

    void setting(const std::string& name, const platform::Variant& v) {
        trimly::WriteUserSetting(
            name, v,
            v.kind() == platform::Variant::Kind::Long ? trimly::REG_DWORD : trimly::REG_SZ);
    }

    // What the person chose for an item in the options dialog, as the dialog leaves it:
    // the item marked, the choices waiting for its send. Empty texts are not chosen.
    void choose_for(mailhost::ItemImpl& item, const std::string& password,
                    const std::string& comment, bool self_extractor = false) {
        auto& opt = state().zip.item_options;
        opt.strItemMarker = "Trimly Options 1/2/2026 10:00:00 AM";
        opt.strSavedBilling = item.BillingInformation();
        item.set_BillingInformation(opt.strItemMarker);
        opt.strItemPassword = password;
        opt.blnItemPassword = !password.empty();
        opt.strItemComments = comment;
        opt.blnItemComments = !comment.empty();
        opt.blnItemSelfEx = self_extractor;
    }

    // The person sets a password and a comment in the options window of the item open,
    // answering Yes to "use a password?", and closes it with OK.
    void choose_in_options_window(const std::string& password, const std::string& comment) {
        platform::system::RecordingShell shell;
        platform::forms::ScriptedRenderer renderer;
        trimly::frmOptions options(state(), *box, shell);
        renderer.show_modeless(options);
        answer({platform::system::vbYes});
        ASSERT_TRUE(options.check("chkPassword", true));
        ASSERT_TRUE(options.type("txtPassword", password));
        ASSERT_TRUE(options.check("chkComments", true));
        ASSERT_TRUE(options.type("txtComments", comment));
        ASSERT_TRUE(options.click("OKButton"));
    }

    fs::path file(const std::string& name, const std::string& content) {
        fs::path p = files / name;
        fs::create_directories(p.parent_path());
        write_file(p, content);
        return p;
    }

    // A new mail in a window, with these files attached.
    std::shared_ptr<mailhost::ItemImpl> compose(const std::string& subject,
                                                const std::vector<fs::path>& attach,
                                                const std::string& html = {}) {
        auto mail = host->new_mail(subject, "bob@example.org");
        if (!html.empty()) mail->set_HTMLBody(html);
        for (const auto& p : attach) mail->Attachments()->Add(p.string());
        host->open(mail);
        return mail;
    }

    // What the mail program was handed, parsed.
    std::vector<mailhost::MessageData> handed_over() {
        std::vector<fs::path> paths;
        for (const auto& e : fs::directory_iterator(outbox)) paths.push_back(e.path());
        std::sort(paths.begin(), paths.end());
        std::vector<mailhost::MessageData> out;
        for (const auto& p : paths) out.push_back(mailhost::parse_message(read_file(p)));
        return out;
    }
    // The only message handed over; fails the test when there is not exactly one.
    mailhost::MessageData the_sent_message() {
        auto all = handed_over();
        EXPECT_EQ(all.size(), 1u);
        return all.empty() ? mailhost::MessageData() : all.front();
    }
    std::vector<std::shared_ptr<mailhost::ItemImpl>> sent_items() {
        return host->items(host->default_folder(trimly::host::olFolderSentMail));
    }

    // An attachment written out as a file a recipient saved.
    fs::path saved(const mailhost::AttachmentData& a, const std::string& as) {
        return addin_testing::save_received(env / "received", a, as);
    }

    std::string log_text() { return addin_testing::error_log_text(); }
    // After what the jobs held is let go of (off the send, on a thread of its own).
    std::vector<std::string> work_leftovers() {
        state().zip.releaser.drain();
        return addin_testing::work_folder_leftovers();
    }
};

}  // namespace send_testing
