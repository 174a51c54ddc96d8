/*
 * Starts the mail host on a real profile inside an isolated directory, connects the add-in to a
 * ModuleState, and scripts the person's side: message-box answers go through one forwarding port,
 * and the forms renderer does nothing until a test clicks or checks a control. Helpers create
 * folders, drop message files into them the way another mail program could, read them back by
 * subject, and drive the Manage dialog. SetUp calls answer before start so the port exists when
 * the host receives it. Tests that restart the host call stop and then start, and can replace
 * state_ in between.
 */
#pragma once
// The mail host on a real profile with the add-in connected, a scripted person (message
// box answers, a renderer that plays nothing until the test acts) and a scripted clock;
// messages are put into folders as files another mail program could have written.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "addin/compression/file_names.h"
#include "addin/core/settings.h"
#include "addin/folders/frm_compress.h"
#include "addin/folders/manage_command.h"
#include "addin/lifecycle/connect.h"
#include "addin/lifecycle/trimly.h"
#include "host/cli/driver.h"
#include "host/model/object_model.h"
#include "host/store/message.h"
#include "host/store/store.h"
#include "platform/base/format.h"
#include "platform/forms/scripted_renderer.h"
#include "platform/system/system.h"
#include "tests/support/addin.h"
#include "tests/support/archives.h"
#include "tests/support/pinned_locale.h"
#include "tests/support/testing.h"

namespace folders_testing {

namespace fs = std::filesystem;
namespace sys = platform::system;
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

// One attachment for message(). An empty content_id means the attachment has none; a non-empty one
// lets the HTML body refer to it as cid:id.
struct Attach {
    std::string name;
    std::string bytes;
    std::string content_id = {};
};

// Every message gets the same From, To and a "Hello\n" body, so tests only vary the subject, the
// attachments, the HTML and the class. The message-class field is written only when a class is
// given, so an empty class leaves the host's default.
inline mailhost::MessageData message(const std::string& subject,
                                     const std::vector<Attach>& attachments,
                                     const std::string& html = {},
                                     const std::string& message_class = {}) {
    mailhost::MessageData m;
    m.set_header("From", "Ann <ann@example.org>");
    m.set_header("To", "pat@example.org");
    m.set_header("Subject", subject);
    m.body = "Hello\n";
    m.html = html;
    if (!message_class.empty()) m.set_field("message-class", message_class);
    for (const auto& a : attachments) {
        mailhost::AttachmentData d;
        d.file_name = a.name;
        d.content_id = a.content_id;
        d.set_content(a.bytes);
        m.attachments.push_back(std::move(d));
    }
    return m;
}

// Each test gets a fresh profile, host, add-in and scripted person from SetUp. TearDown stops the
// host.
class FoldersTest : public ::testing::Test {
  protected:
    testing_support::IsolatedEnvironment env;
    // Sets TRIMLY_EVENTLOG to "0" for as long as the test object lives.
    testing_support::ScopedEnv no_event_log{"TRIMLY_EVENTLOG", "0"};
    // Pins the formatting locale, so numbers in log texts and dialogs compare the same on any
    // machine.
    platform::ScopedFormatLocale pin{testing_support::pinned_locale("en_US.UTF-8")};
    // Raw pointers into script_ and shell_, which own these objects and are declared below.
    sys::ScriptedMessageBox* box = nullptr;
    sys::RecordingShell* shell = nullptr;
    // Held by pointer so that a test can swap in a fresh state between stop and start, as the
    // killed-run test does.
    std::unique_ptr<trimly::ModuleState> state_ = std::make_unique<trimly::ModuleState>();
    trimly::ModuleState& state() { return *state_; }
    platform::forms::ScriptedLoop loop;
    std::shared_ptr<platform::forms::ScriptedRenderer> renderer;
    std::unique_ptr<mailhost::Driver> host;
    std::shared_ptr<trimly::Connect> addin;

    // answer({}) must come first: it creates forwarding_, which start hands to the host.
    // prepare_profile runs before start, so whatever a subclass writes is in the profile when the
    // host opens it.
    void SetUp() override {
        answer({});
        shell_ = std::make_shared<sys::RecordingShell>();
        shell = shell_.get();
        mailhost::Profile profile(env / "profile");
        prepare_profile(profile);
        start();
    }
    void TearDown() override { stop(); }
    virtual void prepare_profile(mailhost::Profile&) {}

    // The person's next answers. The dialogs keep the port they were opened with, so
    // the port stays and passes each question to the latest script.
    void answer(std::vector<int> answers) {
        script_ = std::make_unique<sys::ScriptedMessageBox>(std::move(answers));
        box = script_.get();
        // The forwarder is created only once, so the port held by the host and its dialogs stays
        // valid after the script is replaced.
        if (!forwarding_) forwarding_ = std::make_shared<Forward>(*this);
    }
    struct Forward : sys::MessageBoxPort {
        explicit Forward(FoldersTest& t) : test(t) {}
        // Reads test.box when each question is asked, so it always reaches the most recent script.
        int show(std::string_view text, int style, std::string_view title) override {
            return test.box->show(text, style, title);
        }
        FoldersTest& test;
    };
    std::unique_ptr<sys::ScriptedMessageBox> script_;
    std::shared_ptr<Forward> forwarding_;
    std::shared_ptr<sys::RecordingShell> shell_;

    // Add-ins are not loaded by the host. The add-in is connected explicitly to state(), and each
    // start gives state() a new renderer with an empty step list.
    void start() {
        mailhost::StartOptions o;
        o.profile = env / "profile";
        o.load_addins = false;
        // The person answers through the host's message box; pages open in its shell.
        o.ui.message_box = forwarding_;
        o.ui.shell = shell_;
        host = std::make_unique<mailhost::Driver>(o);
        renderer = std::make_shared<platform::forms::ScriptedRenderer>(
            std::vector<platform::forms::ScriptedRenderer::Step>{}, &loop);
        state().forms_renderer = renderer;
        addin = addin_testing::connect_trimly(*host, state());
    }
    // Does nothing if the host is already stopped, so TearDown after a test's own stop is
    // harmless. The host quits before the add-in is released.
    void stop() {
        if (!host) return;
        host->quit();
        host.reset();
        addin.reset();
    }

    void setting(const std::string& name, const platform::Variant& v) {
        // Long variants are stored as REG_DWORD and every other kind as REG_SZ. For example,
        // CustomItems = 1 becomes a DWORD.
        trimly::WriteUserSetting(
            name, v,
            v.kind() == platform::Variant::Kind::Long ? trimly::REG_DWORD : trimly::REG_SZ);
    }

    // "\\" and the default mailbox's name: where folder paths start.
    std::string mailbox() { return "\\" + host->profile().default_store().info().display_name; }
    // Paths are host folder paths such as "\\Inbox" or "\\\\Archive". Tests assert the result when
    // the folder may be missing.
    std::shared_ptr<mailhost::FolderImpl> folder(const std::string& path) {
        return host->folder(path);
    }
    // Creates the folder in the parent's store, IPF.Note by default, and returns it by looking up
    // its new path.
    std::shared_ptr<mailhost::FolderImpl> subfolder(const std::string& parent,
                                                    const std::string& name,
                                                    const std::string& cls = "IPF.Note") {
        auto p = folder(parent);
        p->store()->add_folder(*p->node(), name, cls);
        return folder(parent + "\\" + name);
    }

    // A message file in the folder, as another program would deliver it.
    fs::path put(const std::shared_ptr<mailhost::FolderImpl>& f, const mailhost::MessageData& m) {
        return put_raw(f, mailhost::write_message(m));
    }
    fs::path put_raw(const std::shared_ptr<mailhost::FolderImpl>& f, const std::string& bytes) {
        return f->store()->add(*f->node(), false, bytes).path;
    }
    // The folder's messages, as files, by subject.
    std::map<std::string, std::string> files(const std::shared_ptr<mailhost::FolderImpl>& f) {
        std::map<std::string, std::string> out;
        for (const auto& file : f->store()->list(*f->node(), false)) {
            std::string bytes = read_file(file.path);
            out[mailhost::parse_message(bytes).header("Subject")] = bytes;
        }
        return out;
    }
    // A missing subject is reported as a failure and yields an empty MessageData, so the caller
    // can go on without crashing.
    mailhost::MessageData stored(const std::shared_ptr<mailhost::FolderImpl>& f,
                                 const std::string& subject) {
        auto all = files(f);
        EXPECT_TRUE(all.count(subject)) << subject;
        return all.count(subject) ? mailhost::parse_message(all[subject]) : mailhost::MessageData();
    }

    // The Manage command on the folder shown; the dialog it opened.
    std::shared_ptr<trimly::frmCompress> open_dialog(const std::string& folder_path) {
        host->switch_folder(folder(folder_path));
        trimly::cbbTrimlyToolMenu_Click(state());
        return trimly::LoadedCompressForm(state());
    }
    // Options as the person sets them, then OK, answered Yes.
    void run(const std::string& folder_path, bool subfolders = false, bool stationery = false,
             bool compress = true, bool log = true) {
        auto form = open_dialog(folder_path);
        ASSERT_TRUE(form);
        form->check("chkCompress", compress);
        form->check("chkHTML", stationery);
        form->check("chkSubfolders", subfolders);
        form->check("chkLog", log);
        answer({sys::vbYes});
        ASSERT_TRUE(form->click("cmdOK"));
        EXPECT_FALSE(form->is_loaded());
    }

    // An attachment written out as a file a recipient saved.
    fs::path saved(const mailhost::AttachmentData& a, const std::string& as) {
        return addin_testing::save_received(env / "received", a, as);
    }

    // The log messages the runs left in the Inbox.
    std::vector<mailhost::MessageData> run_logs() {
        std::vector<mailhost::MessageData> out;
        for (auto& [subject, bytes] : files(folder("\\Inbox")))
            if (subject.starts_with("Trimly Compress Attachments Log - "))
                out.push_back(mailhost::parse_message(bytes));
        return out;
    }
    std::vector<std::string> work_leftovers() { return addin_testing::work_folder_leftovers(); }
};

}  // namespace folders_testing
