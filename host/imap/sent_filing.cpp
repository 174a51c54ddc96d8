/*
 * Moves the messages of the local default store's Sent Items into the IMAP mailbox marked for sent
 * mail. The target folder is the one with Sent Items' default type, or one created as "Sent".
 * file_sent_mail connects, settles journal records a killed run left, then calls
 * file_sent_on_server. For each message, that writes a journal record, appends the message with a
 * header carrying the record's token, removes the local copy, and only then ends the record.
 */
#include "host/imap/sent_filing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/store/text_util.h"
#include "platform/base/host_error.h"
#include "platform/base/posix.h"

namespace mailhost::imap {

namespace fs = std::filesystem;

namespace {

// Sent Items of a mailbox (GetDefaultFolder 5).
constexpr int kSentItems = 5;

std::string sent_mailbox(Mailbox& box) {
    for (const Folder& f : box.folders(false))
        if (f.default_type == kSentItems && f.selectable) return f.mailbox;
    // "Sent" is created only when no selectable folder has Sent Items' default type.
    box.create("Sent");
    return "Sent";
}

// "17-Jul-1996 02:44:25 +0000" from a file's modification time.
std::string internal_date(time_t t) {
    struct tm tm {};
    // gmtime_r gives UTC, which matches the fixed +0000 zone in the format.
    gmtime_r(&t, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "%d-%b-%Y %H:%M:%S +0000", &tm);
    return buf;
}

}  // namespace

const StoreEntry* sent_store(const std::vector<StoreEntry>& stores) {
    for (const StoreEntry& s : stores)
        if (s.files_sent) return &s;
    return nullptr;
}

std::vector<std::string> file_sent_on_server(Profile& profile, Mailbox& box,
                                             ReplaceJournal& journal, const StoreEntry& store) {
    std::vector<std::string> lines;
    MailStore& local = profile.local_default_store();
    FolderNode* sent = local.default_folder(kSentItems);
    if (!sent) return lines;
    const auto files = local.list(*sent, false);
    if (files.empty()) return lines;
    const std::string mailbox = sent_mailbox(box);
    for (const MessageFile& file : files) {
        platform::posix::Fd fd(::open(file.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        struct stat st {};
        // A message that cannot be opened or examined is skipped and stays for a later run.
        if (!fd || ::fstat(fd.get(), &st) != 0) continue;  // moved away meanwhile
        ReplaceRecord record;
        record.store_id = store.id;
        record.mailbox = mailbox;
        record.token = random_hex(16);
        record.pid = ::getpid();
        record.local_file = file.path;
        // The record begins before the append and ends only after the local removal. A kill
        // between the two leaves a record whose token the appended copy's header carries.
        const fs::path path = journal.begin(record);
        const std::string header = std::string(kReplacesHeader) + ": " + record.token + "\r\n";
        // The internal date comes from the file's modification time, so the server copy is dated
        // from when the message was written locally, not when it was filed.
        box.append(mailbox, fd.get(), static_cast<std::uint64_t>(st.st_size), {"\\Seen"},
                   internal_date(st.st_mtime), nullptr, header);
        local.remove(file);
        journal.end(path);
        lines.push_back("Filed a sent message in " + mailbox + " on " + box.account().where());
    }
    return lines;
}

std::vector<std::string> file_sent_mail(Profile& profile) {
    std::vector<std::string> lines;
    const auto stores = stores_of(profile.dir());
    const StoreEntry* s = sent_store(stores);
    if (!s) return lines;
    try {
        Mailbox box(s->account, read_password(s->account));
        ReplaceJournal journal(journal_dir(profile.dir()));
        for (auto& line : recover_replacements(box, journal, s->id)) lines.push_back(line);
        for (auto& line : file_sent_on_server(profile, box, journal, *s)) lines.push_back(line);
        box.logout();
    } catch (const platform::HostError& e) {
        lines.push_back("Sent mail stays in Sent Items until the server takes it: " +
                        e.description);
    }
    return lines;
}

}  // namespace mailhost::imap
