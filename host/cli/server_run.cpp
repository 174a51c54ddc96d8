// An administrator's run over a server's mailboxes: a process per mailbox, a state file
// that survives a kill, a line per mailbox and a table at the end.
#include "host/cli/server_run.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <vector>

#include "host/cli/folder_run_command.h"
#include "host/imap/imap_profile.h"
#include "host/imap/password.h"
#include "host/store/store.h"
#include "platform/base/host_error.h"
#include "platform/base/posix.h"
#include "platform/base/terminal_text.h"

namespace mailhost {

namespace fs = std::filesystem;
using platform::terminal_text;

namespace {

// Exit codes as main's Exit gives them: 0 done, 1 a mailbox not done, 2 wrong setup.
constexpr int kDone = 0, kFailed = 1, kUsage = 2;
constexpr const char* kStateFile = "server-run.state";

// What the state file holds of a mailbox: done (never run again) or failed (run again).
struct Record {
    bool done = false;
    FolderRunFigures figures;
    // Set only on records made in this process. The summary uses it to tell "done" from "done in
    // an earlier run".
    bool this_run = false;  // not read from the file
};

// A user's name as the login and the state take it: no blanks or control characters
// (the state file's separators), no '*' (the master login's), no '\' (the host's paths).
std::string bad_user_name(const std::string& user) {
    // Returns the reason as text, and empty when the name passes. Bytes at or above 0x80 pass, so
    // names outside ASCII are kept. Example: "ann smith" fails on the blank, "a*b" on the '*'.
    if (user.size() > 255) return "longer than 255 bytes";
    for (unsigned char c : user) {
        if (c <= ' ' || c == 0x7f) return "holds a blank or a control character";
        if (c == '*') return "holds '*', which the master-user login uses";
        if (c == '\\') return "holds '\\'";
    }
    return {};
}

// The users in file order, each once; empty and `#` lines left out. HostError naming the
// line that is no user name.
std::vector<std::string> read_users(const fs::path& file) {
    std::ifstream in(file);
    if (!in)
        throw platform::HostError(
            platform::err::kFileNotFound,
            "cannot read the users file " + file.string() + ": " + std::strerror(errno));
    std::vector<std::string> users;
    std::set<std::string> seen;
    std::string line;
    // number counts every line, skipped ones included, so the line named in an error is the file's
    // own line.
    for (int number = 1; std::getline(in, line); ++number) {
        // Blanks, tabs and CR are trimmed at both ends. A '#' counts as a comment only as the
        // first character that is not a blank.
        const auto first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#') continue;
        const auto last = line.find_last_not_of(" \t\r");
        const std::string user = line.substr(first, last - first + 1);
        if (const std::string why = bad_user_name(user); !why.empty())
            throw platform::HostError(platform::err::kInvalidProcedureCall,
                                      file.string() + " line " + std::to_string(number) +
                                          ": the user name " + terminal_text(user) + " " + why);
        // A repeated user is dropped without a message, and the first position is kept.
        if (seen.insert(user).second) users.push_back(user);
    }
    return users;
}

std::map<std::string, Record> read_state(const fs::path& file) {
    std::map<std::string, Record> out;
    // A missing state file reads as nothing, so the first run starts with an empty map.
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        // done|failed TAB user TAB the run's result line
        const auto a = line.find('\t');
        // b is the second tab, and everything after it is the child's own result line with its own
        // tabs. Lines with fewer than two tabs, or whose tail does not parse, are skipped.
        const auto b = a == std::string::npos ? a : line.find('\t', a + 1);
        if (b == std::string::npos) continue;
        Record r;
        // Only a first field of exactly "done" counts as done; "failed" or anything else means the
        // mailbox is run again.
        r.done = line.compare(0, a, "done") == 0;
        if (!parse_result_line(line.substr(b + 1), r.figures)) continue;
        // A later line for the same user replaces an earlier one.
        out[line.substr(a + 1, b - a - 1)] = r;
    }
    return out;
}

void write_state(const fs::path& file, const std::map<std::string, Record>& records) {
    std::string text;
    // The whole file is rewritten each time, ordered by user name as the map keeps them. Users who
    // are no longer in the users file keep their lines.
    for (const auto& [user, r] : records)
        text += std::string(r.done ? "done" : "failed") + "\t" + user + "\t" +
                result_line(r.figures) + "\n";
    // durable_write returns a failure that tests true only when the write did not succeed.
    if (const auto failure = platform::posix::durable_write(file, text))
        throw platform::HostError(
            platform::err::kDeviceIO,
            "cannot write the state file " + file.string() + ": " + failure.text());
}

fs::path own_program() {
    std::error_code ec;
    // The children are started from the same binary that is running now, found through Linux's
    // /proc/self/exe.
    const fs::path p = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        throw platform::HostError(platform::err::kFileNotFound,
                                  "cannot find this program: " + ec.message());
    return p;
}

// The profile of a user's mailbox below the state folder, its one IMAP store logging in
// through the master user; made at the first run, pointed at the options of this one.
fs::path mailbox_dir(const ServerRunOptions& o, const std::string& user) {
    // The user name goes through encode_folder_name before it becomes a folder name.
    return o.state_dir / "mailboxes" / encode_folder_name(user);
}

fs::path mailbox_profile(const ServerRunOptions& o, const imap::Account& master,
                         const std::string& user) {
    const fs::path dir = mailbox_dir(o, user);
    // The mailbox's account is the master's, with user set to the mailbox and master_user to the
    // master's login.
    imap::Account a = master;
    a.user = user;
    a.master_user = master.user;
    fs::create_directories(dir);
    // Made here, so that the run says nothing of a new profile.
    if (!fs::exists(dir / "profile.ini")) Profile made(dir);
    const auto stores = imap::stores_of(dir);
    // The first run adds a store named after the user. Later runs rewrite the first store's
    // account, so a changed URL or password command reaches profiles that already exist.
    if (stores.empty())
        imap::add_store(dir, a, user, o.imap.password_command, false, true);
    else
        imap::set_store_account(stores.front(), a, o.imap.password_command);
    return dir;
}

// One spawned run-folder child. number is the user's 1-based position in the users file, and
// pending holds output that is not yet a whole line. have_result and figures come from the child's
// result line.
struct Worker {
    std::string user;
    size_t number = 0;
    pid_t pid = -1;
    platform::posix::Fd output;
    std::string pending;
    std::string first_message;
    bool have_result = false;
    FolderRunFigures figures;

    void take_line(const std::string& line) {
        FolderRunFigures f;
        // A result line is stored as the figures. Of the lines starting "trimly-host: ", only the
        // first is kept.
        if (parse_result_line(line, f)) {
            figures = f;
            have_result = true;
        } else if (line.starts_with("trimly-host: ") && first_message.empty()) {
            // 13 is the length of "trimly-host: ".
            first_message = line.substr(13);  // the cause; what follows from it comes after
        }
    }
};

std::string folder_path(const ServerRunOptions& o, const std::string& user) {
    // Example: --folder "/Inbox/Sub" for user ann gives \\ann\Inbox\Sub, and "/" gives \\ann, the
    // whole store. The store's name is the user name because mailbox_profile added it under that
    // name.
    std::string folder = o.folder;
    std::replace(folder.begin(), folder.end(), '/', '\\');
    while (!folder.empty() && folder.front() == '\\') folder.erase(0, 1);
    return "\\\\" + user + (folder.empty() ? "" : "\\" + folder);
}

Worker start_worker(const ServerRunOptions& o, const imap::Account& master, const fs::path& program,
                    const std::string& user) {
    Worker w;
    w.user = user;
    std::vector<std::string> argv{
        program.string(), "--profile",          mailbox_profile(o, master, user).string(),
        "run-folder",     folder_path(o, user), "--result-line"};
    if (!o.run.compress) argv.push_back("--no-compress");
    // The whole-mailbox folder "/" always adds --subfolders.
    if (o.run.subfolders || o.folder == "/") argv.push_back("--subfolders");
    if (o.run.stationery) argv.push_back("--stationery");
    if (!o.run.log) argv.push_back("--no-log");
    w.pid = platform::posix::spawn_worker(argv, w.output);
    // spawn_worker returns a negative errno when the child could not be started.
    if (w.pid < 0)
        throw platform::HostError(platform::err::kDeviceIO,
                                  "cannot start a run for " + user + ": " + std::strerror(-w.pid));
    return w;
}

// Reads what the worker wrote; false at its end.
bool read_worker(Worker& w) {
    char buf[4096];
    const ssize_t n = ::read(w.output.get(), buf, sizeof buf);
    // EINTR and EAGAIN mean there is nothing for now, so the worker is tried again at the next
    // poll. Any other error, or 0 at end of file, ends the worker.
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
    if (n <= 0) {
        // A last line without a newline is still taken.
        if (!w.pending.empty()) w.take_line(w.pending);
        w.pending.clear();
        return false;
    }
    w.pending.append(buf, static_cast<size_t>(n));
    // Lines are split on '\n' only, so a '\r' stays in the line.
    for (size_t nl; (nl = w.pending.find('\n')) != std::string::npos;) {
        w.take_line(w.pending.substr(0, nl));
        w.pending.erase(0, nl + 1);
    }
    return true;
}

// The worker's end as the state keeps it.
Record finish_worker(Worker& w) {
    int status = 0;
    // waitpid is retried while a signal interrupts it.
    while (::waitpid(w.pid, &status, 0) < 0 && errno == EINTR) {
    }
    Record r;
    r.this_run = true;
    r.figures = w.figures;
    const bool exited_ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    // Without a result line, the error comes from the child's first message, else its signal, else
    // its exit status. Example: a child killed by SIGKILL gives "the run was killed by signal 9".
    if (!w.have_result) {
        r.figures.error = !w.first_message.empty() ? w.first_message
                          : WIFSIGNALED(status)    ? std::string("the run was killed by signal ") +
                                                      std::to_string(WTERMSIG(status))
                                                : "the run ended without a result (exit " +
                                                      std::to_string(WEXITSTATUS(status)) + ")";
    } else if (r.figures.error.empty() && r.figures.step_failed) {
        r.figures.error = "some messages or folders could not be managed (the add-in's error log)";
    } else if (r.figures.error.empty() && !exited_ok) {
        r.figures.error = w.first_message.empty() ? "the run failed" : w.first_message;
    }
    // Done needs a result line, exit status 0 and an empty error.
    r.done = w.have_result && exited_ok && r.figures.error.empty();
    return r;
}

// Example: "[3/40] ann: done, 12 looked at, 4 changed, 900 -> 300 bytes", or "[3/40] ann: FAILED:
// reason".
std::string progress_line(size_t number, size_t total, const std::string& user, const Record& r) {
    std::ostringstream s;
    s << "[" << number << "/" << total << "] " << terminal_text(user) << ": ";
    if (r.done)
        s << "done, " << r.figures.messages_met << " looked at, " << r.figures.messages_changed
          << " changed, " << r.figures.original_bytes << " -> " << r.figures.compressed_bytes
          << " bytes";
    else
        s << "FAILED: " << terminal_text(r.figures.error);
    return s.str();
}

void print_summary(const std::vector<std::string>& users,
                   const std::map<std::string, Record>& records) {
    // The name column is at least 4 wide, for "user", and otherwise as wide as the widest name as
    // terminal_text shows it.
    size_t width = 4;
    for (const auto& u : users) width = std::max(width, terminal_text(u).size());
    std::cout << "\n"
              << std::left << std::setw(static_cast<int>(width)) << "user" << std::right
              << std::setw(11) << "looked at" << std::setw(9) << "changed" << std::setw(14)
              << "bytes before" << std::setw(13) << "bytes after"
              << "  result\n";
    for (const auto& u : users) {
        const auto it = records.find(u);
        std::cout << std::left << std::setw(static_cast<int>(width)) << terminal_text(u)
                  << std::right;
        // A user with no record at all is shown with dashes and "not run".
        if (it == records.end()) {
            std::cout << std::setw(11) << "-" << std::setw(9) << "-" << std::setw(14) << "-"
                      << std::setw(13) << "-"
                      << "  not run\n";
            continue;
        }
        const Record& r = it->second;
        std::cout << std::setw(11) << r.figures.messages_met << std::setw(9)
                  << r.figures.messages_changed << std::setw(14) << r.figures.original_bytes
                  << std::setw(13) << r.figures.compressed_bytes << "  "
                  << (r.done ? (r.this_run ? "done" : "done in an earlier run")
                             : "FAILED: " + terminal_text(r.figures.error))
                  << "\n";
    }
}

}  // namespace

int server_run(const ServerRunOptions& o) {
    imap::Account master;
    std::vector<std::string> users;
    // Any HostError while setting up (the URL, a missing password source, the users file) gives
    // exit 2 before anything is locked or started.
    try {
        master = imap::parse_account_url(o.url);
        master.ca_file = o.imap.ca_file;
        master.password_file = o.imap.password_file;
        master.allow_plaintext = o.imap.allow_plaintext;
        master.timeout_seconds = o.imap.timeout_seconds;
        if (!o.imap.password_command.empty())
            master.password_command = imap::split_command(o.imap.password_command);
        if (master.password_command.empty() && master.password_file.empty())
            throw platform::HostError(platform::err::kInvalidProcedureCall,
                                      "server-run needs --password-command or --password-file "
                                      "(the master user's password)");
        users = read_users(o.users_file);
    } catch (const platform::HostError& e) {
        std::cerr << "trimly-host: " << e.description << "\n";
        return kUsage;
    }
    if (o.jobs < 1) {
        std::cerr << "trimly-host: --jobs must be 1 or more\n";
        return kUsage;
    }
    // The password is there before anything runs (each run reads it again itself).
    { const imap::Secret checked = imap::read_password(master); }

    fs::create_directories(o.state_dir);
    // replace sets the permissions to owner_all exactly (rwx------) on the state folder, which
    // holds every mailbox's profile.
    fs::permissions(o.state_dir, fs::perms::owner_all, fs::perm_options::replace);
    platform::posix::Fd lock;
    // A nonzero result means the lock is already held, so this run stops instead of waiting. The
    // Fd stays in scope for the whole run.
    if (platform::posix::try_lock_file(o.state_dir / "lock", lock) != 0)
        throw platform::HostError(platform::err::kPermissionDenied,
                                  "another server-run works with " + o.state_dir.string());
    const fs::path state_file = o.state_dir / kStateFile;
    // Records from earlier runs, including users no longer in the file, which are carried over
    // into every rewrite.
    std::map<std::string, Record> records = read_state(state_file);

    std::deque<std::pair<size_t, std::string>> queue;
    size_t done_before = 0;
    // Users already done are counted and skipped; failed and new ones are queued with their
    // 1-based position.
    for (size_t i = 0; i < users.size(); ++i) {
        const auto it = records.find(users[i]);
        if (it != records.end() && it->second.done)
            ++done_before;
        else
            queue.emplace_back(i + 1, users[i]);
    }
    std::cout << users.size() << " mailbox(es): " << done_before << " done in an earlier run, "
              << queue.size() << " to run, " << o.jobs << " at a time\n"
              << std::flush;

    const fs::path program = own_program();
    std::vector<Worker> running;
    while (!queue.empty() || !running.empty()) {
        // Starts workers from the queue until the number running reaches --jobs.
        while (!queue.empty() && running.size() < static_cast<size_t>(o.jobs)) {
            auto [number, user] = queue.front();
            queue.pop_front();
            std::cout << "[" << number << "/" << users.size() << "] " << terminal_text(user)
                      << ": started\n"
                      << std::flush;
            try {
                running.push_back(start_worker(o, master, program, user));
                running.back().number = number;
            } catch (const platform::HostError& e) {
                Record r;
                r.this_run = true;
                r.figures.error = e.description;
                records[user] = r;
                write_state(state_file, records);
                std::cout << progress_line(number, users.size(), user, r) << "\n" << std::flush;
            }
        }
        // When every start in this round failed, nothing is running and the loop goes back to the
        // queue.
        if (running.empty()) continue;
        std::vector<pollfd> fds;
        // fds[i] pairs with running[i] for the rest of this round.
        for (const Worker& w : running) fds.push_back({w.output.get(), POLLIN, 0});
        // The timeout of -1 waits until some child has output or closes. EINTR just goes round the
        // loop again.
        if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR)
            throw platform::HostError(platform::err::kDeviceIO,
                                      std::string("poll failed: ") + std::strerror(errno));
        // Walks from the back, so erasing running[i] leaves the lower indices, which still pair
        // with fds, in place.
        for (size_t i = fds.size(); i-- > 0;) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            Worker& w = running[i];
            // true means the child's output is still open, so the worker keeps running.
            if (read_worker(w)) continue;
            Record r = finish_worker(w);
            records[w.user] = r;
            // The run's copies of the user's mail go; the mailbox's statistics stay.
            for (const auto& store : imap::stores_of(mailbox_dir(o, w.user)))
                imap::drop_cached_bodies(store);
            // Written before the line is shown: what the person sees as done is done.
            write_state(state_file, records);
            std::cout << progress_line(w.number, users.size(), w.user, r) << "\n" << std::flush;
            running.erase(running.begin() + static_cast<long>(i));
        }
    }
    print_summary(users, records);
    // Exit 1 when any user in the file lacks a done record, whether it failed now, failed earlier
    // or was never run.
    for (const auto& u : users)
        if (!records.count(u) || !records.at(u).done) return kFailed;
    return kDone;
}

}  // namespace mailhost
