// Faults while an item is compressed: a full work folder, an archive the engine
// cannot write, a worker that fails, a work folder taken away. The item leaves with its
// attachments byte for byte as they came, one line tells why, and no copy is left
// behind; a send asked to be protected does not leave unprotected.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <thread>

#include "addin/compression/send_compression.h"
#include "tests/addin/compression/fault_injection.h"
#include "tests/addin/compression/send_fixture.h"

using namespace send_testing;
using trimly::Variant;

namespace {

// A per-file size limit for this process while it lives; writes beyond it fail with
// EFBIG instead of raising a signal.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old_);
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lower = old_;
        lower.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lower);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, old_handler_);
    }

  private:
    rlimit old_{};
    void (*old_handler_)(int) = nullptr;
};

class SendFaults : public SendTest {
  protected:
    std::vector<std::pair<std::string, std::string>> originals = {
        {"first.bin", random_bytes(300000, 11)},
        {"second.bin", random_bytes(300000, 12)},
    };

    std::shared_ptr<mailhost::ItemImpl> mail_with_originals() {
        std::vector<fs::path> paths;
        for (const auto& [name, bytes] : originals) paths.push_back(file(name, bytes));
        return compose("Faulty", paths);
    }
    void expect_as_it_came(const mailhost::MessageData& m) {
        ASSERT_EQ(m.attachments.size(), originals.size());
        for (size_t i = 0; i < originals.size(); ++i) {
            EXPECT_EQ(m.attachments[i].file_name, originals[i].first);
            EXPECT_TRUE(m.attachments[i].content() == originals[i].second) << i;
        }
    }
    size_t lines(const std::string& text) {
        return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
    }
};

TEST_F(SendFaults, AnArchiveTheEngineCannotWriteLeavesTheItemAsItCame) {
    for (const char* combine : {"1", "0"}) {
        SCOPED_TRACE(std::string("Combine ") + combine);
        setting("Combine", Variant(combine));
        auto mail = mail_with_originals();
        const size_t before = lines(log_text());
        {
            // Each copy fits; no archive does, with its headers and comment.
            FileSizeLimit limit(300050);
            trimly::TrimlyItem(state(), mail);
        }
        expect_as_it_came(mail->data());
        const std::string log = log_text();
        EXPECT_GE(lines(log), before + 1) << log;
        EXPECT_NE(log.find("Error#: "), std::string::npos) << log;
        EXPECT_TRUE(work_leftovers().empty());
        EXPECT_EQ(state().results.OutOriginal, 0);
        host->close(host->open(mail));
    }
}

// A protected item whose archive cannot be made, whole or for one attachment of two, is
// held back as it came: never sent with some or all of its attachments bare.
TEST_F(SendFaults, AProtectedItemWhoseArchiveCannotBeMadeIsHeldBackAsItCame) {
    originals = {{"first.bin", random_bytes(1000, 13)}, {"second.bin", random_bytes(300000, 14)}};
    for (const char* combine : {"1", "0"}) {
        SCOPED_TRACE(std::string("Combine ") + combine);
        setting("Combine", Variant(combine));
        auto mail = mail_with_originals();
        choose_for(*mail, "s3cret", "Handle with care");
        answer({});
        bool goes = true;
        {
            // The first file's archive fits; the second's does not.
            FileSizeLimit limit(300050);
            goes = trimly::TrimlyItem(state(), mail);
        }
        EXPECT_FALSE(goes);
        expect_as_it_came(mail->data());
        ASSERT_EQ(box->shown.size(), 1u);
        const std::string told = box->shown[0].text;
        EXPECT_NE(told.find("\"Faulty\" was held back"), std::string::npos) << told;
        EXPECT_NE(told.find("the archive could not be made"), std::string::npos) << told;
        EXPECT_NE(log_text().find("the item was held back"), std::string::npos) << log_text();
        EXPECT_EQ(state().zip.item_options.strItemPassword, "s3cret");
        EXPECT_TRUE(work_leftovers().empty());
        EXPECT_EQ(state().results.OutOriginal, 0);
        host->close(host->open(mail));
    }
}

// Attachments deflated side by side, each on a core of its own.
class SideBySide : public SendFaults {
  protected:
    void SetUp() override {
        if (std::thread::hardware_concurrency() < 2)
            GTEST_SKIP() << "one core: nothing side by side";
        // Sized so that a worker's input buffer (a whole file) is an allocation of a size
        // nothing else makes.
        originals = {{"first.bin", random_bytes(kSize, 21)},
                     {"second.bin", random_bytes(kSize, 22)}};
        SendFaults::SetUp();
    }
    static constexpr size_t kSize = 200003;
};

// A worker that runs out of memory fails the job with the engine's code; the host goes
// on and the item leaves as it came, with one line saying why.
TEST_F(SideBySide, AWorkerOutOfMemoryLeavesTheItemAsItCame) {
    auto mail = mail_with_originals();
    const size_t before = lines(log_text());
    {
        fault_injection::FailAllocation fail(kSize);
        host->send(mail);
        EXPECT_TRUE(fail.failed()) << "no worker asked for its buffer";
    }
    expect_as_it_came(the_sent_message());
    const std::string log = log_text();
    EXPECT_EQ(lines(log), before + 1) << log;
    EXPECT_NE(log.find("ZipFiles Error#: 4 Description: Out of memory"), std::string::npos) << log;
    EXPECT_TRUE(work_leftovers().empty());
    EXPECT_EQ(state().results.OutOriginal, 0);
}

// A thread the system refuses leaves the work to those there are: the archive is made.
TEST_F(SideBySide, ARefusedThreadLeavesTheWorkToTheOthers) {
    auto mail = mail_with_originals();
    const size_t before = lines(log_text());
    {
        fault_injection::RefuseThreads refuse;
        trimly::TrimlyItem(state(), mail);
        EXPECT_GE(refuse.refused(), 1);
    }
    EXPECT_EQ(names(mail->data()), std::vector<std::string>{"first.zip"});
    host->send(mail);
    auto out = the_sent_message();
    ASSERT_EQ(names(out), std::vector<std::string>{"first.zip"});
    fs::path archive = saved(out.attachments[0], "first.zip");
    expect_valid_zip(archive);
    for (const auto& [name, bytes] : originals) EXPECT_EQ(entry_bytes(archive, name), bytes);
    EXPECT_EQ(lines(log_text()), before);
}

// Attachments the host keeps in files are zipped where they are, so the archive is
// what finds no room; those it holds in memory are copied first, and the copy fails.
TEST_F(SendFaults, AFullWorkFolderSendsTheOriginalsByteForByte) {
    stop();
    fs::path tmp = env / "tmp";
    fs::create_directories(tmp);
    if (::mount("tmpfs", tmp.c_str(), "tmpfs", 0, "size=256k,mode=0700") != 0)
        GTEST_SKIP() << "no tmpfs can be mounted here";
    struct Unmount {
        fs::path p;
        ~Unmount() { ::umount2(p.c_str(), MNT_DETACH); }
    } unmount{tmp};
    start();
    for (const bool in_memory : {false, true}) {
        SCOPED_TRACE(in_memory ? "held in memory" : "in the host's files");
        const size_t before = lines(log_text());
        auto mail = mail_with_originals();
        if (in_memory)
            for (size_t i = 0; i < originals.size(); ++i)
                mail->data().attachments[i].set_content(originals[i].second);
        host->send(mail);
        const auto handed = handed_over();
        ASSERT_EQ(handed.size(), in_memory ? 2u : 1u);
        for (const auto& m : handed) expect_as_it_came(m);
        const std::string log = log_text();
        EXPECT_EQ(lines(log), before + 1) << log;
        EXPECT_NE(log.find(in_memory ? "SaveAsFile" : "ZipFiles Error#: 14"), std::string::npos)
            << log;
        EXPECT_TRUE(work_leftovers().empty());
        EXPECT_EQ(state().results.OutOriginal, 0);
    }
    auto filed = sent_items();
    ASSERT_EQ(filed.size(), 2u);
    for (const auto& item : filed) expect_as_it_came(item->data());
    stop();
}

// A work folder another user can take away: one owned by someone else, or a link.
enum class Taken { ByAnotherOwner, ByALink };

class TakenWorkFolder : public SendFaults, public ::testing::WithParamInterface<Taken> {
  protected:
    testing_support::ScopedEnv no_runtime{"XDG_RUNTIME_DIR", ""};
    testing_support::ScopedEnv cache{"XDG_CACHE_HOME", (env / "cache").string()};
    // Where the error log goes without a work folder.
    testing_support::ScopedEnv state_home{"XDG_STATE_HOME", (env / "state").string()};

    // What stands at `place` is a folder this user cannot have as its own.
    void take(const fs::path& place) {
        fs::create_directories(place.parent_path());
        fs::remove_all(place);
        if (GetParam() == Taken::ByALink) {
            fs::create_directories(env / "elsewhere");
            fs::create_symlink(env / "elsewhere", place);
        } else {
            fs::create_directories(place);
            ASSERT_EQ(::chown(place.c_str(), 65534, 65534), 0);
        }
    }
    void SetUp() override {
        if (GetParam() == Taken::ByAnotherOwner && ::geteuid() != 0)
            GTEST_SKIP() << "only root can give a folder to another owner";
        SendFaults::SetUp();
    }
    // The person chooses a password and a comment for the item in its window.
    void choose_options() { choose_in_options_window("s3cret", "Handle with care"); }
    void expect_protected(const mailhost::MessageData& m) {
        ASSERT_EQ(names(m), std::vector<std::string>{"first.zip"});
        fs::path archive = saved(m.attachments[0], "first.zip");
        expect_valid_zip(archive, "s3cret");
        auto wrong = run_command("unzip -t -P wrong " + shell_quote(archive));
        EXPECT_NE(wrong.status, 0) << wrong.output;
        EXPECT_NE(run_command("zipinfo -z " + shell_quote(archive)).output.find("Handle with care"),
                  std::string::npos);
    }
};

// The work folder moves to the private one under the home folder; never to a shared
// name in /tmp that another user could make first.
TEST_P(TakenWorkFolder, GivesWayToThePrivateFolderInTheHome) {
    take(env / "tmp");  // where TRIMLY_TEMP points
    EXPECT_EQ(trimly::TempFolderPath(), (env / "cache" / "trimly").string() + "/");
    auto mail = mail_with_originals();
    choose_options();
    host->send(mail);
    expect_protected(the_sent_message());
}

// Every way an item leaves: a mail from its window, a meeting, a task's assignment (its
// request goes out after the task was saved) and a mail with no window, which only the
// application's send event sees.
enum class Way { NoWindow, MailWindow, Meeting, TaskAssignment };

// With no private folder to be had, an item that asked for a password and a comment is
// held back and the person told why, whichever way it leaves; mended, it goes with what
// was chosen before.
TEST_P(TakenWorkFolder, HoldsBackAProtectedItemOnEveryWayOut) {
    take(env / "tmp");
    size_t held_back = 0;
    // The task goes last: the sent flag its request leaves set makes the application's next
    // send event pass its item by.
    for (const Way way : {Way::NoWindow, Way::MailWindow, Way::Meeting, Way::TaskAssignment}) {
        SCOPED_TRACE(static_cast<int>(way));
        take(env / "cache" / "trimly");
        ASSERT_EQ(trimly::TempFolderPath(), "");
        fs::remove_all(outbox);
        fs::create_directories(outbox);
        std::shared_ptr<mailhost::ItemImpl> item;
        if (way == Way::MailWindow) {
            item = mail_with_originals();
        } else {
            if (way == Way::NoWindow)
                item = host->new_mail("Faulty", "bob@example.org");
            else
                item = std::dynamic_pointer_cast<mailhost::ItemImpl>(
                    host->app()->CreateItem(way == Way::Meeting ? trimly::host::olAppointmentItem
                                                                : trimly::host::olTaskItem));
            item->set_Subject("Faulty");
            item->set_To("team@example.org");
            for (const auto& [name, bytes] : originals)
                item->Attachments()->Add(file(name, bytes).string());
            if (way != Way::NoWindow) host->open(item);
        }
        if (way == Way::NoWindow)
            choose_for(*item, "s3cret", "Handle with care");
        else
            choose_options();
        const std::string marker = state().zip.item_options.strItemMarker;
        answer({});
        host->send(item);
        EXPECT_TRUE(handed_over().empty()) << "sent without its password";
        ASSERT_EQ(box->shown.size(), 1u);
        const std::string told = box->shown[0].text;
        EXPECT_NE(told.find("\"Faulty\" was held back"), std::string::npos) << told;
        EXPECT_NE(told.find("the password and the comment"), std::string::npos) << told;
        EXPECT_NE(told.find("no private work folder"), std::string::npos) << told;
        expect_as_it_came(item->data());
        EXPECT_EQ(item->BillingInformation(), marker) << "the choices are not kept for it";
        // One line more for each item held back.
        const std::string log = read_file(env / "state" / "trimly" / "trimly.log");
        size_t logged = 0;
        for (size_t at = 0; (at = log.find("the item was held back: no private work folder", at)) !=
                            std::string::npos;
             ++at)
            ++logged;
        EXPECT_EQ(logged, ++held_back) << log;

        fs::remove_all(env / "cache" / "trimly");
        host->send(item);
        expect_protected(the_sent_message());
    }
}

INSTANTIATE_TEST_SUITE_P(
    SendFaults, TakenWorkFolder, ::testing::Values(Taken::ByAnotherOwner, Taken::ByALink),
    [](const auto& p) { return std::string(p.param == Taken::ByALink ? "Link" : "AnotherOwner"); });

// The mail program cannot be started or does not take the message: the compressed
// message is kept in Sent Items, and the host's log says it was not handed over.
struct MailProgram {
    const char* name;
    const char* script;  // the program's text; empty: no program at the path
    const char* told;
};

class SendFaultsMailProgram : public SendTest, public ::testing::WithParamInterface<MailProgram> {};

TEST_P(SendFaultsMailProgram, TheMessageStaysInSentItemsAndTheHostSaysSo) {
    const fs::path program = env / "mail program";
    if (*GetParam().script) {
        write_file(program, GetParam().script);
        fs::permissions(program, fs::perms::owner_all);
    }
    host->profile().set_setting("sendmail", program.string());
    const std::string doc = text_bytes(40000, "unsent");
    host->send(compose("Not handed over", {file("unsent.doc", doc)}));

    EXPECT_TRUE(handed_over().empty());
    auto filed = sent_items();
    ASSERT_EQ(filed.size(), 1u);
    EXPECT_EQ(filed[0]->Subject(), "Not handed over");
    ASSERT_EQ(names(filed[0]->data()), std::vector<std::string>{"unsent.zip"});
    EXPECT_EQ(entry_bytes(saved(filed[0]->data().attachments[0], "unsent.zip"), "unsent.doc"), doc);
    const std::string log = read_file(env / "profile" / "host.log");
    EXPECT_NE(log.find("sending \"Not handed over\" failed; it is in Sent Items: "),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(GetParam().told), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Sendmail, SendFaultsMailProgram,
                         ::testing::Values(MailProgram{"Missing", "", "cannot start"},
                                           MailProgram{"Refusing",
                                                       "#!/bin/sh\ncat >/dev/null\nexit 75\n",
                                                       "did not accept the message"}),
                         [](const auto& c) { return std::string(c.param.name); });

}  // namespace
