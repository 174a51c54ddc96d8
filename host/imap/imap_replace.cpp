#include "host/imap/imap_replace.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "host/store/maildir_layout.h"
#include "host/store/maildir_tmp.h"
#include "host/store/store.h"
#include "host/store/text_util.h"
#include "platform/base/host_error.h"

namespace mailhost::imap {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSuffix = ".replace";

bool running(long pid) {
    if (pid <= 0) return false;
    if (pid == ::getpid()) return true;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

std::uint32_t to_uid(const std::string& s) {
    return static_cast<std::uint32_t>(std::strtoul(s.c_str(), nullptr, 10));
}

}  // namespace

ReplaceJournal::ReplaceJournal(fs::path dir) : dir_(std::move(dir)) {}

fs::path ReplaceJournal::begin(const ReplaceRecord& r) {
    std::error_code ec;
    fs::create_directories(dir_, ec);
    const fs::path path = dir_ / (r.token + kSuffix);
    write_ini(path, {{"store", r.store_id},
                     {"mailbox", r.mailbox},
                     {"uidvalidity", std::to_string(r.uidvalidity)},
                     {"old-uid", std::to_string(r.old_uid)},
                     {"token", r.token},
                     {"pid", std::to_string(r.pid)},
                     {"local-file", r.local_file.string()}});
    return path;
}

void ReplaceJournal::end(const fs::path& record) {
    std::error_code ec;
    if (!fs::remove(record, ec) && ec)
        throw platform::HostError(
            platform::err::kDeviceIO,
            "The record " + record.string() + " cannot be removed: " + ec.message());
}

std::vector<std::pair<fs::path, ReplaceRecord>> ReplaceJournal::left_over(
    const std::string& store_id) const {
    std::vector<std::pair<fs::path, ReplaceRecord>> out;
    // A record killed while it was written never took its name: nothing was replaced.
    remove_dead_writers_copies(dir_);
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir_, ec)) {
        if (entry.path().extension() != kSuffix) continue;
        IniMap ini = read_ini(entry.path());
        ReplaceRecord r;
        r.store_id = ini["store"];
        r.mailbox = ini["mailbox"];
        r.uidvalidity = to_uid(ini["uidvalidity"]);
        r.old_uid = to_uid(ini["old-uid"]);
        r.token = ini["token"];
        r.pid = std::strtol(ini["pid"].c_str(), nullptr, 10);
        r.local_file = ini["local-file"];
        if (r.store_id != store_id || running(r.pid) || r.token.empty()) continue;
        out.emplace_back(entry.path(), std::move(r));
    }
    std::sort(out.begin(), out.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    return out;
}

namespace {

ReplaceResult replace_once(Mailbox& box, ReplaceJournal& journal, const std::string& store_id,
                           const FolderState& listed, const MessageSummary& old, int fd,
                           std::uint64_t size) {
    if (!box.connection().has("UIDPLUS"))
        throw platform::HostError(
            kServerRefused, "The server " + box.account().where() +
                                " cannot tell the UID of a stored message (it lacks UIDPLUS): "
                                "messages on it are not replaced");
    // A folder still selected since its listing is watched by the server, and APPENDUID
    // below tells a folder made anew; one selected anew must be the one listed.
    if (box.listed_state().mailbox != listed.mailbox ||
        box.listed_state().uidvalidity != listed.uidvalidity) {
        const FolderState now = box.select(listed.mailbox);
        if (now.uidvalidity != listed.uidvalidity) return {ReplaceOutcome::ChangedElsewhere};
    }

    ReplaceRecord record;
    record.store_id = store_id;
    record.mailbox = listed.mailbox;
    record.uidvalidity = listed.uidvalidity;
    record.old_uid = old.uid;
    record.token = random_hex(16);
    record.pid = ::getpid();
    const fs::path path = journal.begin(record);
    const std::string header = std::string(kReplacesHeader) + ": " + record.token + "\r\n";
    std::uint32_t validity = 0;
    std::uint32_t uid = 0;
    try {
        uid = box.append(listed.mailbox, fd, size, old.flags, old.internal_date, &validity, header);
    } catch (const platform::HostError& e) {
        // A server may refuse to store into a folder deleted under its session: when the
        // folder there now is another one, nothing was stored and nothing is to be done.
        if (e.number != kServerRefused) throw;
        const FolderState now = box.select(listed.mailbox);
        if (now.uidvalidity == listed.uidvalidity) throw;
        journal.end(path);
        return {ReplaceOutcome::ChangedElsewhere};
    }
    if (validity != listed.uidvalidity) {
        // The folder was made again since the listing: the copy has no original there.
        box.select(listed.mailbox);
        box.remove_uid(uid);
        journal.end(path);
        return {ReplaceOutcome::ChangedElsewhere};
    }
    // \Deleted and UID EXPUNGE of the old UID together; the answer says whether it was there.
    const auto flags_at_swap = box.remove_uid(old.uid);
    if (!flags_at_swap) {
        // Removed by another client meanwhile: its copy goes too.
        box.remove_uid(uid);
        journal.end(path);
        return {ReplaceOutcome::Vanished};
    }
    std::vector<std::string> kept = old.flags;
    kept.erase(std::remove(kept.begin(), kept.end(), "\\Recent"), kept.end());
    std::vector<std::string> now_flags = *flags_at_swap;
    now_flags.erase(std::remove(now_flags.begin(), now_flags.end(), "\\Recent"), now_flags.end());
    std::sort(kept.begin(), kept.end());
    std::sort(now_flags.begin(), now_flags.end());
    // Flags another client changed during the run win.
    if (kept != now_flags) box.set_flags(uid, now_flags);
    journal.end(path);
    return {ReplaceOutcome::Replaced, uid};
}

}  // namespace

ReplaceResult replace_message(Mailbox& box, ReplaceJournal& journal, const std::string& store_id,
                              const FolderState& listed, const MessageSummary& old, int fd,
                              std::uint64_t size) {
    try {
        return replace_once(box, journal, store_id, listed, old, fd, size);
    } catch (const platform::HostError& e) {
        // Which message of which folder: the person finds it again, and the next run
        // (which settles the record) goes on from there.
        throw platform::HostError(e.number,
                                  "Stopped at the message \"" + old.subject + "\" (UID " +
                                      std::to_string(old.uid) + ") in the folder " +
                                      decode_mutf7(listed.mailbox).value_or(listed.mailbox) + ": " +
                                      e.description);
    }
}

std::vector<std::string> recover_replacements(Mailbox& box, ReplaceJournal& journal,
                                              const std::string& store_id) {
    std::vector<std::string> lines;
    for (const auto& [path, r] : journal.left_over(store_id)) {
        const std::string what = "the message of UID " + std::to_string(r.old_uid) + " in " +
                                 r.mailbox + " on " + box.account().where();
        FolderState state;
        try {
            state = box.select(r.mailbox);
        } catch (const platform::HostError& e) {
            if (e.number != kServerRefused) throw;
            // The folder is gone, and both copies with it.
            journal.end(path);
            lines.push_back("A replacement of " + what + " ended with its folder gone");
            continue;
        }
        std::vector<std::uint32_t> copies = box.search_header(kReplacesHeader, r.token);
        std::sort(copies.begin(), copies.end());
        if (r.old_uid == 0) {
            // A message of the profile filed there: on the server, its local file goes;
            // not there, it stays to be filed again.
            for (size_t i = 1; i < copies.size(); ++i) box.expunge_uid(copies[i]);
            std::error_code ec;
            if (!copies.empty() && !r.local_file.empty()) fs::remove(r.local_file, ec);
            lines.push_back(std::string("A message filed in ") + r.mailbox + " on " +
                            box.account().where() +
                            (copies.empty() ? " was not there: it waits to be filed again"
                                            : " was found there"));
            journal.end(path);
            continue;
        }
        const bool old_there = state.uidvalidity == r.uidvalidity && box.has_uid(r.old_uid);
        if (old_there && !copies.empty()) {
            // The copy was stored before the kill: the old one is the extra.
            for (size_t i = 1; i < copies.size(); ++i) box.expunge_uid(copies[i]);
            box.remove_uid(r.old_uid);
            lines.push_back("A replacement of " + what + " that was cut short was finished");
        } else if (old_there) {
            lines.push_back("A replacement of " + what + " that was cut short was undone");
        } else {
            for (size_t i = 1; i < copies.size(); ++i) box.expunge_uid(copies[i]);
            lines.push_back("A replacement of " + what + " was found whole");
        }
        journal.end(path);
    }
    return lines;
}

}  // namespace mailhost::imap
