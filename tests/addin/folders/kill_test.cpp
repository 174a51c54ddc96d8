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

bool only_clean_up_lines(const fs::path& log) {
    std::istringstream in(testing_support::read_file(log));
    for (std::string line; std::getline(in, line);)
        if (line.find(" unfinished message file(s) of ended processes removed from ") ==
            std::string::npos)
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
    RunProcess() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::fcntl(fds[1], F_SETFD, 0);  // the ready byte's way out stays open
            const std::string fd = std::to_string(fds[1]);
            ::execl(TRIMLY_KILL_RUN, "folders_kill_run", fd.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        ready_fd_ = fds[0];
    }
    ~RunProcess() {
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            wait();
        }
        if (ready_fd_ >= 0) ::close(ready_fd_);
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
    for (const auto& file : all_files(env.dir().path())) {
        if (before.count(file)) continue;
        if (file.starts_with("tmp/Ziptemp/")) {
            ++in_work_folder;
            continue;
        }
        // A start after a kill removes the message file the killed run was writing, and
        // says so in host.log: that is the clean-up, not something left behind.
        if (file == "profile/host.log" && only_clean_up_lines(env.dir().path() / file)) continue;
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

}  // namespace
