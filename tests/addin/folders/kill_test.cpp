// A folder run in a process of its own (folders_kill_run), killed with SIGKILL at
// random moments and started again until it finishes: every message ends either as it
// was or with all its attachments in its archive, none is lost or doubled, and nothing
// the run wrote is left outside the work folder.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <chrono>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "tests/addin/folders/folders_fixture.h"

using namespace folders_testing;

namespace {

// The lines a start writes when it clears up after a killed run: the message file it was
// writing removed, and its replacement under way finished or undone.
bool only_clean_up_lines(const fs::path& log) {
    std::istringstream in(testing_support::read_file(log));
    for (std::string line; std::getline(in, line);)
        if (line.find(" unfinished message file(s) of ended processes removed from ") ==
                std::string::npos &&
            !(line.starts_with("replacement of ") &&
              line.find(" left by an ended process ") != std::string::npos))
            return false;
    return true;
}

constexpr int kMessages = 500;
// Kills after which the run is let finish, so the test ends in bounded time even on a
// loaded machine; enough for the kills to land all over the run.
constexpr int kMaxKills = 100;

std::map<std::string, std::string> zip_entries(const std::string& bytes) {
    std::map<std::string, std::string> out;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    zip_t* za = src ? zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
    if (!za) {
        if (src) zip_source_free(src);
        zip_error_fini(&error);
        return out;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st);
        std::string content(static_cast<size_t>(st.size), '\0');
        zip_file_t* f = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0);
        if (!f) continue;
        if (zip_fread(f, content.data(), content.size()) != static_cast<zip_int64_t>(st.size))
            content = "(unreadable)";
        zip_fclose(f);
        out[st.name] = content;
    }
    zip_close(za);
    zip_error_fini(&error);
    return out;
}

// Every file below `dir`, as paths relative to it.
std::set<std::string> all_files(const fs::path& dir) {
    std::set<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (!it->is_directory()) out.insert(fs::relative(it->path(), dir).string());
    return out;
}

// The run in a child process; kill_after_ready: when the run has begun, else from the
// start (the host's start-up is a moment like any other).
class RunProcess {
  public:
    // held: the run waits for go() once it is ready.
    explicit RunProcess(bool held = false) {
        int fds[2], go[2] = {-1, -1};
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        if (held && ::pipe2(go, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::fcntl(fds[1], F_SETFD, 0);  // the ready byte's way out stays open
            const std::string fd = std::to_string(fds[1]);
            if (held) {
                ::fcntl(go[0], F_SETFD, 0);
                const std::string go_fd = std::to_string(go[0]);
                ::execl(TRIMLY_KILL_RUN, "folders_kill_run", fd.c_str(), go_fd.c_str(),
                        static_cast<char*>(nullptr));
            } else {
                ::execl(TRIMLY_KILL_RUN, "folders_kill_run", fd.c_str(),
                        static_cast<char*>(nullptr));
            }
            ::_exit(127);
        }
        ::close(fds[1]);
        ready_fd_ = fds[0];
        if (held) {
            ::close(go[0]);
            go_fd_ = go[1];
        }
    }
    void go() {
        const char c = 'g';
        [[maybe_unused]] const ssize_t n = ::write(go_fd_, &c, 1);
        ::close(go_fd_);
        go_fd_ = -1;
    }
    ~RunProcess() {
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            wait();
        }
        if (ready_fd_ >= 0) ::close(ready_fd_);
        if (go_fd_ >= 0) ::close(go_fd_);
    }
    bool started() const { return pid_ > 0; }
    // True once the run has begun; false when the process ended or time ran out first.
    bool wait_ready(std::chrono::milliseconds limit) {
        pollfd p{ready_fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(limit.count())) != 1) return false;
        char c = 0;
        return ::read(ready_fd_, &c, 1) == 1;
    }
    // Sleeps up to `pause`; true when the process ended meanwhile (status()).
    bool ended_within(std::chrono::milliseconds pause) {
        const auto until = std::chrono::steady_clock::now() + pause;
        do {
            if (::waitpid(pid_, &status_, WNOHANG) == pid_) return reaped_ = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        } while (std::chrono::steady_clock::now() < until);
        return false;
    }
    void kill() {
        ::kill(pid_, SIGKILL);
        wait();
    }
    int wait() {
        if (!reaped_) ::waitpid(pid_, &status_, 0);
        reaped_ = true;
        return status_;
    }

  private:
    pid_t pid_ = -1;
    int ready_fd_ = -1;
    int go_fd_ = -1;
    int status_ = 0;
    bool reaped_ = false;
};

// A kill is not a power cut: what the run wrote is in the page cache either way. So the
// test's folder may lie in memory (/dev/shm) when there is room, where the flushes
// that make each replaced message durable cost nothing and hundreds of restarts fit
// into a CI run.
struct InMemoryTemp {
    static std::string place() {
        std::error_code ec;
        const auto space = fs::space("/dev/shm", ec);
        return !ec && space.available > (256u << 20) && ::access("/dev/shm", W_OK) == 0
                   ? "/dev/shm"
                   : std::string(fs::temp_directory_path().string());
    }
    testing_support::ScopedEnv tmpdir{"TMPDIR", place()};
};

class KillTest : private InMemoryTemp, public FoldersTest {};

TEST_F(KillTest, EveryMessageEndsWholeHoweverOftenTheRunIsKilled) {
    auto inbox = folder("\\Inbox");
    std::map<std::string, std::vector<Attach>> attached;  // by subject
    for (int i = 0; i < kMessages; ++i) {
        const std::string subject = "Message " + std::to_string(i);
        // Small: the kills should land among many messages, not inside a long zip job.
        std::vector<Attach> a = {{"doc" + std::to_string(i) + ".txt", text_bytes(300 + i, "d")}};
        if (i % 2) a.push_back({"sheet.csv", text_bytes(200 + i, "s")});
        if (i % 3 == 0) a.push_back({"photo.zip", random_bytes(100, static_cast<unsigned>(i))});
        attached[subject] = a;
        put(inbox, message(subject, a));
    }
    const auto originals = files(inbox);
    ASSERT_EQ(originals.size(), static_cast<size_t>(kMessages));
    std::set<std::string> original_names;
    for (const auto& f : inbox->store()->list(*inbox->node(), false))
        original_names.insert(f.unique);
    const fs::path inbox_dir = inbox->node()->dir;
    stop();
    // The desktop's answer for the zip default, without the desktop's tools: the add-in
    // asks at every start, and xdg-mime's many programs would take most of each restart.
    const fs::path tools = env / "tools";
    fs::create_directories(tools);
    write_file(tools / "xdg-mime", "#!/bin/sh\necho trimview.desktop\n");
    fs::permissions(tools / "xdg-mime", fs::perms::owner_all);
    testing_support::ScopedEnv path("PATH", tools.string() + ":" + std::getenv("PATH"));
    const std::set<std::string> before = all_files(env.dir().path());

    std::mt19937 random(20261215);
    // Short enough that a run, which reads one message at a time and starts its work
    // at once, is mostly killed before it ends: every restart goes on with less.
    std::uniform_int_distribution<int> in_run_ms(0, 40);
    std::uniform_int_distribution<int> from_start_ms(0, 150);
    int kills = 0, during_start = 0;
    bool finished = false;
    while (!finished) {
        RunProcess run;
        ASSERT_TRUE(run.started());
        if (kills >= kMaxKills) {
            const int status = run.wait();
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            finished = true;
            break;
        }
        // One kill in four may fall into the start-up; the rest into the run itself.
        const bool anywhere = kills % 4 == 0;
        if (!anywhere && !run.wait_ready(std::chrono::seconds(60))) {
            const int status = run.wait();
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            finished = true;
            break;
        }
        const auto pause =
            std::chrono::milliseconds(anywhere ? from_start_ms(random) : in_run_ms(random));
        if (run.ended_within(pause)) {
            const int status = run.wait();
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            finished = true;
            break;
        }
        const bool was_ready = anywhere && run.wait_ready(std::chrono::milliseconds(0));
        run.kill();
        ++kills;
        if (anywhere && !was_ready) ++during_start;
    }
    std::cout << "[ KILLS    ] " << kills << " kills (" << during_start
              << " during the host's start-up) before the run completed\n";
    RecordProperty("kills", kills);

    // Nothing new outside the work folder but the statistics the finished run saved.
    std::vector<std::string> leftovers;
    size_t in_work_folder = 0;
    const std::string inbox_files = fs::relative(inbox_dir, env.dir().path()).string() + "/";
    for (const auto& file : all_files(env.dir().path())) {
        if (before.count(file)) continue;
        if (file.starts_with("tmp/Ziptemp/")) {
            ++in_work_folder;
            continue;
        }
        // A start after a kill removes the message file the killed run was writing, and
        // says so in host.log: that is the clean-up, not something left behind.
        if (file == "profile/host.log" && only_clean_up_lines(env.dir().path() / file)) continue;
        // The folders' lock files stay, empty, for the next run.
        if (file.starts_with("profile/locks/")) continue;
        // A changed message (the statistics' own among them) is a new file under a new
        // name: the messages are counted below.
        if (file.starts_with(inbox_files) &&
            (file.find("/cur/") != std::string::npos || file.find("/new/") != std::string::npos))
            continue;
        leftovers.push_back(file);
    }

    // Each run clears the item folders that the runs killed before it left behind, and
    // the finished run removed its own.
    std::vector<std::string> item_folders;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(env.dir().path() / "tmp" / "Ziptemp", ec))
        if (e.path().filename().string().starts_with("item-"))
            item_folders.push_back(e.path().filename().string());
    EXPECT_TRUE(item_folders.empty()) << ::testing::PrintToString(item_folders);

    // Each message once on disk, every changed one under a new name.
    size_t on_disk = 0;
    for (const char* sub : {"cur", "new"})
        for (const auto& e : fs::directory_iterator(inbox_dir / sub)) {
            ++on_disk;
            EXPECT_FALSE(original_names.count(
                e.path().filename().string().substr(0, e.path().filename().string().find(':'))))
                << "rewritten under its old name: " << e.path();
        }
    EXPECT_EQ(on_disk, static_cast<size_t>(kMessages));

    start();
    auto after = files(folder("\\Inbox"));
    EXPECT_EQ(after.size(), originals.size());  // none lost, none doubled
    EXPECT_EQ(folder("\\Inbox")->store()->list(*folder("\\Inbox")->node(), false).size(),
              originals.size());
    int compressed = 0;
    for (const auto& [subject, bytes] : originals) {
        ASSERT_TRUE(after.count(subject)) << subject;
        if (after[subject] == bytes) continue;
        auto m = mailhost::parse_message(after[subject]);
        const auto& want = attached[subject];
        // The compressed form: the kept .zip, and one archive holding the rest.
        std::map<std::string, std::string> zipped;
        std::vector<std::string> kept;
        for (const auto& a : m.attachments) {
            if (a.file_name == "photo.zip") {
                kept.push_back(a.content());
                continue;
            }
            EXPECT_EQ(a.file_name, want[0].name.substr(0, want[0].name.size() - 4) + ".zip");
            zipped = zip_entries(a.content());
        }
        size_t expected_entries = 0;
        for (const auto& w : want) {
            if (w.name == "photo.zip") {
                ASSERT_EQ(kept.size(), 1u) << subject;
                EXPECT_EQ(kept[0], w.bytes) << subject;
            } else {
                ++expected_entries;
                EXPECT_EQ(zipped[w.name], w.bytes) << subject << " " << w.name;
            }
        }
        EXPECT_EQ(zipped.size(), expected_entries) << subject;
        ++compressed;
    }
    // The finished run left nothing uncompressed.
    EXPECT_EQ(compressed, kMessages);
    std::cout << "[ RESULT   ] " << compressed << " of " << kMessages
              << " messages compressed whole, " << after.size() << " in the Inbox, "
              << leftovers.size() << " new files outside the work folder (" << in_work_folder
              << " in it, " << item_folders.size() << " item folders)\n";
    for (const auto& file : leftovers) ADD_FAILURE() << "left behind: " << file;
}

// Two hosts on one profile: the same runs in processes of their own, side by side.
class TwoHosts : private InMemoryTemp, public FoldersTest {
  protected:
    void prepare_profile(mailhost::Profile& profile) override {
        fs::create_directories(handed_over);
        const fs::path sendmail = env / "sendmail.sh";
        write_file(sendmail, "#!/bin/sh\nexec cat > " + testing_support::shell_quote(handed_over) +
                                 "/\"msg-$(date +%s%N)-$$.eml\"\n");
        fs::permissions(sendmail, fs::perms::owner_all);
        profile.set_setting("sendmail", sendmail.string());
    }
    // Messages of one attachment each, "Message N" with docN.txt; their attachments' bytes.
    long long deliver(int count) {
        auto inbox = folder("\\Inbox");
        long long bytes = 0;
        for (int i = 0; i < count; ++i) {
            attached["Message " + std::to_string(i)] = text_bytes(2000 + i, "d");
            put(inbox, message("Message " + std::to_string(i),
                               {{"doc" + std::to_string(i) + ".txt",
                                 attached["Message " + std::to_string(i)]}}));
            bytes += 2000 + i;
        }
        return bytes;
    }
    // Every message once, each with one archive that holds its original once.
    void expect_each_message_compressed_once() {
        const auto after = files(folder("\\Inbox"));
        EXPECT_EQ(after.size(), attached.size());
        for (const auto& [subject, bytes] : attached) {
            ASSERT_TRUE(after.count(subject)) << subject;
            const auto m = mailhost::parse_message(after.at(subject));
            ASSERT_EQ(m.attachments.size(), 1u) << subject;
            const std::string doc = "doc" + subject.substr(8) + ".txt";
            EXPECT_EQ(zip_entries(m.attachments[0].content()),
                      (std::map<std::string, std::string>{{doc, bytes}}))
                << subject;
        }
    }
    // The host started again with a fresh add-in: the totals as stored.
    trimly::CompressionResults stored_totals() {
        stop();
        state_ = std::make_unique<trimly::ModuleState>();
        start();
        return state().results;
    }
    // The add-in asks the desktop for the zip default at every start; its answer without
    // the desktop's tools.
    void without_desktop_tools() {
        const fs::path tools = env / "tools";
        fs::create_directories(tools);
        write_file(tools / "xdg-mime", "#!/bin/sh\necho trimview.desktop\n");
        fs::permissions(tools / "xdg-mime", fs::perms::owner_all);
        path_ = std::make_unique<testing_support::ScopedEnv>(
            "PATH", tools.string() + ":" + std::getenv("PATH"));
    }
    std::map<std::string, std::string> attached;
    fs::path handed_over = env / "handed-over";
    std::unique_ptr<testing_support::ScopedEnv> path_;
};

TEST_F(TwoHosts, ManagingOneFolderTogetherChangesEachMessageOnceAndCountsEachByteOnce) {
    const long long bytes = deliver(300);
    stop();
    without_desktop_tools();
    // Both dialogs open, then OK in both at once: the runs meet at every message.
    RunProcess first(true), second(true);
    ASSERT_TRUE(first.started() && second.started());
    ASSERT_TRUE(first.wait_ready(std::chrono::seconds(60)));
    ASSERT_TRUE(second.wait_ready(std::chrono::seconds(60)));
    first.go();
    second.go();
    for (RunProcess* run : {&first, &second}) {
        const int status = run->wait();
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    // How much the two runs met: the messages one found changed by the other.
    std::istringstream log(read_file(env / "profile" / "host.log"));
    int met = 0;
    for (std::string line; std::getline(log, line);)
        met += line.find("changed by another program") != std::string::npos;
    std::cout << "[ RESULT   ] " << met << " messages found changed by the other host\n";
    start();
    expect_each_message_compressed_once();
    EXPECT_EQ(stored_totals().InOriginal, bytes);
}

TEST_F(TwoHosts, SendsOfOneHostDuringAnothersRunAreCountedBesideIt) {
    const long long bytes = deliver(150);
    without_desktop_tools();
    RunProcess run;
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.wait_ready(std::chrono::seconds(60)));
    long long sent = 0;
    for (int i = 0; i < 5; ++i) {
        const fs::path doc = env / ("sent" + std::to_string(i) + ".txt");
        write_file(doc, text_bytes(5000 + i, "s"));
        sent += 5000 + i;
        auto mail = host->new_mail("Sent " + std::to_string(i), "bob@example.org");
        mail->Attachments()->Add(doc.string());
        host->open(mail);
        host->send(mail);
    }
    const int status = run.wait();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    expect_each_message_compressed_once();
    const trimly::CompressionResults totals = stored_totals();
    EXPECT_EQ(totals.InOriginal, bytes);
    EXPECT_EQ(totals.OutOriginal, sent);
}

TEST_F(TwoHosts, StartingTogetherOnANewProfileMakeOneResultsMessage) {
    // As on a new profile: no results message yet.
    auto inbox = folder("\\Inbox");
    for (const auto& file : inbox->store()->list(*inbox->node(), true)) fs::remove(file.path);
    stop();
    without_desktop_tools();
    // Each run starts its host on the profile, which makes the results message when
    // there is none; the Inbox is empty, so the runs end at once.
    RunProcess first, second, third;
    for (RunProcess* run : {&first, &second, &third}) {
        const int status = run->wait();
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    start();
    inbox = folder("\\Inbox");
    EXPECT_EQ(inbox->store()->list(*inbox->node(), true).size(), 1u);
}

}  // namespace
