// The IMAP store: the server's folders as the host's folder tree, listings spooled.
#include "host/imap/imap_store.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>

#include "host/store/fsutil.h"
#include "platform/base/host_error.h"
#include "platform/base/posix.h"

namespace mailhost::imap {

using platform::HostError;

namespace {

// A folder's id, the same at every start: from the store and the server's name for it.
std::string folder_id(const std::string& store_id, const std::string& mailbox) {
    // The newline separates the store's id from the mailbox name before hashing. The result is a
    // fixed-length hex name that serves as the folder's spool directory, so the server's name
    // never reaches the file system. The root passes an empty mailbox.
    const std::string key = store_id + "\n" + mailbox;
    gchar* sum =
        g_compute_checksum_for_string(G_CHECKSUM_MD5, key.c_str(), static_cast<gssize>(key.size()));
    // g_compute_checksum_for_string returns a newly allocated hex string, so it is copied into the
    // std::string before g_free releases it.
    std::string id = sum;
    g_free(sum);
    return id;
}

// A spooled message's name: "<uidvalidity>.<uid>".
std::string spool_name(std::uint32_t uidvalidity, std::uint32_t uid) {
    // UIDVALIDITY 1700 and UID 42 give "1700.42". Because the UIDVALIDITY is part of the name, a
    // file left from an earlier incarnation of the folder never matches a current UID.
    return std::to_string(uidvalidity) + "." + std::to_string(uid);
}

// Reverses spool_name: "1700.42" gives 1700 and 42. A name without a dot fails, and so does one
// whose number before or after the dot does not start with a digit. Callers cut any ":2,S" flag
// suffix off first.
bool parse_spool_name(const std::string& unique, std::uint32_t& uidvalidity, std::uint32_t& uid) {
    const auto dot = unique.find('.');
    if (dot == std::string::npos) return false;
    const char* s = unique.data();
    return std::from_chars(s, s + dot, uidvalidity).ec == std::errc() &&
           std::from_chars(s + dot + 1, s + unique.size(), uid).ec == std::errc();
}

// Reads errno when it is called, so it has to follow the failing system call before anything else
// can change errno.
[[noreturn]] void io_error(const std::string& what) {
    throw HostError(platform::err::kDeviceIO, what + ": " + std::strerror(errno));
}

// A new file in `dir`/tmp holding what `write` writes, read back from its start.
platform::posix::Fd written(const fs::path& tmp, const platform::FileWriter& write,
                            std::uint64_t& size) {
    // Opened read-write because the same descriptor is filled by `write`, then rewound and handed
    // to the server upload as its source.
    platform::posix::Fd fd(::open(tmp.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!fd) io_error("The message cannot be written to " + tmp.string());
    write(fd.get());
    struct stat st {};
    // The size is taken from fstat after writing, not from what the writer reports. The rewind to
    // offset 0 lets the append read the message from its first byte.
    if (::fstat(fd.get(), &st) != 0 || ::lseek(fd.get(), 0, SEEK_SET) != 0)
        io_error("The message cannot be read back from " + tmp.string());
    size = static_cast<std::uint64_t>(st.st_size);
    return fd;
}

// Copies a fetched body into `tmp`, then renames it to `target`, so the target name only ever
// appears with a complete body.
void copy_to(int from, const fs::path& tmp, const fs::path& target) {
    platform::posix::Fd out(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!out) io_error("The spool file cannot be made: " + tmp.string());
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(from, buf, sizeof buf);
        // A read interrupted by a signal is retried rather than treated as a failure.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) io_error("The spooled message cannot be read");
        if (n == 0) break;
        if (platform::posix::write_all(out.get(), std::string_view(buf, static_cast<size_t>(n))))
            io_error("The spool file cannot be written: " + tmp.string());
    }
    // Closes the spool file before it is renamed into cur/.
    out.reset();
    // Whole or not at all: a reader of cur/ never sees half a message.
    if (::rename(tmp.c_str(), target.c_str()) != 0)
        io_error("The spool file cannot be put in place: " + target.string());
}

// Removes a file unless it is kept: a message written for the server that never got
// there leaves nothing in the spool.
struct Unlinked {
    // The destructor runs when the function holding it leaves by any path, including a throw from
    // the append, so the tmp file is removed unless `keep` was set after a successful rename.
    fs::path path;
    bool keep = false;
    ~Unlinked() {
        if (!keep) ::unlink(path.c_str());
    }
};

}  // namespace

// Carries what open_mailbox produced into the private constructor, so the base class can be built
// from the info and folder tree before box_ and folders_ take the rest.
struct ImapStore::Opened {
    std::unique_ptr<Mailbox> box;
    StoreInfo info;
    std::unique_ptr<FolderNode> root;
    std::map<fs::path, Listed> folders;
};

namespace {

// Builds the folder tree from the server's LIST. Each folder's parent is found by cutting its path
// at the last delimiter and looking that prefix up among folders already seen. "Work/Reports" with
// '/' looks up "Work". A folder with no delimiter, depth 0, or a parent not yet seen goes under
// the root.
ImapStore::Opened open_mailbox(const StoreEntry& entry, const Secret& password,
                               const std::string& login_user) {
    ImapStore::Opened o;
    o.box = std::make_unique<Mailbox>(entry.account, password, login_user);
    o.info.id = entry.id;
    o.info.display_name = entry.name;
    o.info.provider = "IMAP";
    o.info.kind = StoreKind::Mailbox;
    o.info.is_default = entry.mailbox;
    const fs::path spool = entry.dir / "spool";
    o.root = std::make_unique<FolderNode>();
    o.root->dir = spool;
    o.root->name = entry.name;
    o.root->id = folder_id(entry.id, "");
    std::map<std::string, FolderNode*> by_path;
    for (const Folder& f : o.box->folders(false)) {
        FolderNode* parent = o.root.get();
        if (f.delimiter && f.depth > 0) {
            const auto cut = f.path.rfind(f.delimiter);
            if (cut != std::string::npos)
                if (auto p = by_path.find(f.path.substr(0, cut)); p != by_path.end())
                    parent = p->second;
        }
        auto node = std::make_unique<FolderNode>();
        node->id = folder_id(entry.id, f.mailbox);
        // The spool directory is named by the folder id, so the same folder reuses its spool
        // across starts.
        node->dir = spool / node->id;
        node->name = f.default_type == 6 ? "Inbox" : f.name;
        node->container_class = "IPF.Note";
        node->default_type = f.default_type;
        node->parent = parent;
        // folders is keyed by spool directory, so later calls find a folder's listing from the
        // grandparent of a message path (folder/cur/file).
        ImapStore::Listed& l = o.folders[node->dir];
        l.mailbox = f.mailbox;
        l.selectable = f.selectable;
        by_path[f.path] = node.get();
        parent->children.push_back(std::move(node));
    }
    return o;
}

}  // namespace

// Delegating constructor: open_mailbox connects, logs in and reads folders first, so a failed
// login throws before the base class is built.
ImapStore::ImapStore(Profile& profile, const StoreEntry& entry, const Secret& password,
                     const std::string& login_user)
    : ImapStore(profile, entry, open_mailbox(entry, password, login_user)) {}

ImapStore::ImapStore(Profile& profile, const StoreEntry& entry, Opened&& opened)
    : MailStore(profile, entry.dir, std::move(opened.info), std::move(opened.root)),
      box_(std::move(opened.box)),
      folders_(std::move(opened.folders)),
      journal_(journal_dir(profile.dir())) {
    // Replacements that a killed process left unfinished are settled at every start, and each
    // resulting line goes to the profile's log.
    for (const std::string& line : recover_replacements(*box_, journal_, info().id))
        profile.log(line);
}

// Null for a directory that no LIST entry made, such as the root's spool.
ImapStore::Listed* ImapStore::listed(const fs::path& dir) const {
    auto it = folders_.find(dir);
    return it == folders_.end() ? nullptr : &it->second;
}

// Hidden messages use the base store's Maildir. For server mail, every call relists the folder and
// replaces the summaries and state an earlier listing held. A folder that cannot be selected lists
// nothing.
std::vector<MessageFile> ImapStore::list(const FolderNode& folder, bool hidden) const {
    if (hidden) return MailStore::list(folder, hidden);
    Listed* l = listed(folder.dir);
    if (!l || !l->selectable) return {};
    std::vector<MessageSummary> summaries = box_->list(l->mailbox);
    // The UIDVALIDITY of this listing is kept: spool names, fetches, replacements and flag changes
    // are later checked against it.
    l->state = box_->listed_state();
    l->messages.clear();
    // Mail another client marked \Deleted is on its way out by that client's hand: it is
    // neither shown nor changed, so that it goes as it is.
    for (MessageSummary& m : summaries)
        if (std::find(m.flags.begin(), m.flags.end(), "\\Deleted") == m.flags.end())
            l->messages.emplace(m.uid, std::move(m));

    make_maildir(folder.dir);
    const fs::path cur = folder.dir / "cur";
    // What the spool holds already is not fetched again; what the server no longer
    // holds (or holds under another UIDVALIDITY) goes from the spool.
    std::map<std::uint32_t, fs::path> spooled;
    std::error_code ec;
    // With an error code, a missing or unreadable cur/ yields no entries instead of throwing.
    for (const auto& e : fs::directory_iterator(cur, ec)) {
        const std::string n = e.path().filename().string();
        std::uint32_t v = 0, uid = 0;
        // The flag suffix after ':' is cut before parsing. A file stays only if both its
        // UIDVALIDITY and its UID match the listing. With listing 1700 holding UID 42,
        // "1699.42:2,S" goes, and so does "1700.99:2,S" for an unlisted 99.
        if (parse_spool_name(n.substr(0, n.find(':')), v, uid) && v == l->state.uidvalidity &&
            l->messages.count(uid))
            spooled.emplace(uid, e.path());
        else
            fs::remove(e.path(), ec);
    }
    // Bodies come when a message is opened (relocate); the listing names their files.
    std::vector<MessageFile> out;
    for (const auto& [uid, m] : l->messages) {
        const std::string name = spool_name(l->state.uidvalidity, uid);
        auto at = spooled.find(uid);
        // A message not yet spooled is given the path it will have once fetched; relocate fetches
        // when that path does not exist.
        out.push_back(
            MessageFile{name, at != spooled.end() ? at->second : cur / (name + ":2,S"), false});
    }
    return out;
}

// Expects the unique name without its flag suffix. "1700.42" against a listing of UIDVALIDITY 1700
// gives UID 42's summary; any other UIDVALIDITY gives null.
const MessageSummary* ImapStore::listed_message(const fs::path& dir,
                                                const std::string& unique) const {
    Listed* l = listed(dir);
    std::uint32_t uidvalidity = 0, uid = 0;
    if (!l || !parse_spool_name(unique, uidvalidity, uid) || uidvalidity != l->state.uidvalidity)
        return nullptr;
    auto it = l->messages.find(uid);
    return it == l->messages.end() ? nullptr : &it->second;
}

// Answered from the listing alone, without fetching a body: subject, message class and attachment
// count.
std::optional<::mailhost::MessageSummary> ImapStore::listed_summary(const MessageFile& file) const {
    if (file.hidden) return std::nullopt;
    const MessageSummary* m = listed_message(file.path.parent_path().parent_path(), file.unique);
    if (!m) return std::nullopt;
    ::mailhost::MessageSummary s;
    s.top.set_header("Subject", m->subject);
    s.top.set_field("message-class", m->message_class);
    s.attachments = static_cast<long>(m->attachments.size());
    return s;
}

void ImapStore::fetch_bodies(const fs::path& dir, Listed& l, std::uint32_t uid) const {
    // Read ahead: the messages after it of its kind, as a folder run walks the ones with
    // attachments and a listing of items every one; bounded, so the spool stays a window.
    constexpr size_t kAheadMessages = 200;
    // 32 MiB. Both bounds are checked before a message is added, so the batch can pass 32 MiB by
    // its last message but never exceeds 200 UIDs.
    constexpr std::uint64_t kAheadBytes = 32ull << 20;
    const fs::path cur = dir / "cur";
    // `at` is dereferenced unchecked. relocate only calls this with a UID that listed_message
    // found in this listing.
    auto at = l.messages.find(uid);
    const bool with_attachments = !at->second.attachments.empty();
    std::vector<std::uint32_t> uids{uid};
    std::uint64_t bytes = at->second.size;
    std::error_code ec;
    for (auto next = std::next(at);
         next != l.messages.end() && uids.size() < kAheadMessages && bytes < kAheadBytes; ++next) {
        // Only messages of the same kind are read ahead. Opening one with attachments gathers only
        // others with attachments, and opening one without gathers only others without. Those
        // already in cur/ are skipped.
        if (next->second.attachments.empty() == with_attachments) continue;
        const std::string name = spool_name(l.state.uidvalidity, next->first);
        if (fs::exists(cur / (name + ":2,S"), ec)) continue;
        uids.push_back(next->first);
        bytes += next->second.size;
    }
    // Replacing selects its folder too; another folder's listing may have come between.
    const FolderState now = box_->listed_state();
    // The folder is selected again only when another one is open. If its UIDVALIDITY differs from
    // the listing's, the UIDs name other messages and nothing is fetched.
    if (now.mailbox != l.mailbox || now.uidvalidity != l.state.uidvalidity)
        if (box_->select(l.mailbox).uidvalidity != l.state.uidvalidity) return;
    make_maildir(dir);
    // Each fetched body arrives as a descriptor and is copied to cur/ under its own spool name.
    box_->fetch(uids, dir / "tmp", [&](std::uint32_t got, platform::posix::Fd fd) {
        const std::string name = spool_name(l.state.uidvalidity, got);
        copy_to(fd.get(), dir / "tmp" / name, cur / (name + ":2,S"));
    });
}

// A file already on disk is returned as it is. Otherwise its listed message is looked up and its
// body fetched, together with those read ahead.
std::optional<MessageFile> ImapStore::relocate(const MessageFile& file) const {
    if (file.hidden) return MailStore::relocate(file);
    std::error_code ec;
    if (fs::is_regular_file(file.path, ec)) return file;
    const fs::path dir = file.path.parent_path().parent_path();
    const MessageSummary* m = listed_message(dir, file.unique);
    if (!m) return std::nullopt;
    // The target is built from the unique name and the folder directory, with the flag suffix the
    // spool uses.
    const fs::path target = dir / "cur" / (file.unique + ":2,S");
    if (!fs::is_regular_file(target, ec)) fetch_bodies(dir, *listed(dir), m->uid);
    // Not there: the server no longer holds it (another client removed it).
    if (!fs::is_regular_file(target, ec)) return std::nullopt;
    return MessageFile{file.unique, target, false};
}

std::optional<MessageFile> ImapStore::find(const FolderNode& folder, bool hidden,
                                           const std::string& unique) const {
    if (hidden) return MailStore::find(folder, hidden, unique);
    // Builds the path the message would have in the spool and lets relocate find or fetch it.
    return relocate(MessageFile{unique, folder.dir / "cur" / (unique + ":2,S"), false});
}

// Writes the new message to tmp/ and appends it as \Seen. It then renames it into cur/ under the
// name the server's UID and UIDVALIDITY give, so the spool copy needs no second fetch.
MessageFile ImapStore::add(const FolderNode& folder, bool hidden,
                           const platform::FileWriter& write) {
    if (hidden) return MailStore::add(folder, hidden, write);
    Listed* l = listed(folder.dir);
    if (!l || !l->selectable)
        throw HostError(platform::err::kInvalidProcedureCall,
                        "The folder " + folder.name + " cannot hold messages.");
    make_maildir(folder.dir);
    const std::string unique = maildir_unique();
    const fs::path tmp = folder.dir / "tmp" / unique;
    std::uint64_t size = 0;
    platform::posix::Fd fd = written(tmp, write, size);
    std::uint32_t uidvalidity = 0;
    const std::vector<std::string> flags{"\\Seen"};
    // Made only after written() succeeded. From here on, a failing append leaves no tmp file
    // behind.
    Unlinked written_file{tmp};
    const std::uint32_t uid = box_->append(l->mailbox, fd.get(), size, flags, {}, &uidvalidity);
    const std::string name = spool_name(uidvalidity, uid);
    const fs::path target = folder.dir / "cur" / (name + ":2,S");
    // If the rename fails, written_file removes the tmp copy; the message stays on the server.
    if (::rename(tmp.c_str(), target.c_str()) == 0) written_file.keep = true;
    // The summary is recorded only when the server's UIDVALIDITY still matches the listing.
    // Otherwise the UID belongs to a folder the listing does not describe.
    if (uidvalidity == l->state.uidvalidity) {
        MessageSummary m;
        m.uid = uid;
        m.flags = flags;
        l->messages[uid] = std::move(m);
    }
    return MessageFile{name, target, false};
}

MailStore::Replaced ImapStore::replace(const MessageFile& file, const FileStamp& read_as,
                                       const platform::FileWriter& write) {
    if (file.hidden) return MailStore::replace(file, read_as, write);
    const fs::path dir = file.path.parent_path().parent_path();
    Listed* l = listed(dir);
    std::uint32_t uidvalidity = 0, uid = 0;
    if (!l || !parse_spool_name(file.unique, uidvalidity, uid))
        return Replaced{Outcome::Vanished, file, {}};
    // A name from another UIDVALIDITY is reported as changed elsewhere, with the spool file's
    // current stamp.
    if (uidvalidity != l->state.uidvalidity)
        return Replaced{Outcome::ChangedElsewhere, file, stamp_of(file.path)};
    auto old = l->messages.find(uid);
    if (old == l->messages.end()) return Replaced{Outcome::Vanished, file, {}};

    const fs::path tmp = dir / "tmp" / maildir_unique();
    std::uint64_t size = 0;
    platform::posix::Fd fd = written(tmp, write, size);
    Unlinked written_file{tmp};
    // replace_message carries out the server replacement under the journal, with the folder's
    // listing state and the old summary.
    const ReplaceResult done =
        replace_message(*box_, journal_, info().id, l->state, old->second, fd.get(), size);
    // When the replacement did not happen, the spool copy and the listing entry both go. The
    // caller learns whether the message vanished or was changed elsewhere.
    if (done.outcome != ReplaceOutcome::Replaced) {
        ::unlink(file.path.c_str());
        l->messages.erase(old);
        return Replaced{done.outcome == ReplaceOutcome::Vanished ? Outcome::Vanished
                                                                 : Outcome::ChangedElsewhere,
                        file,
                        {}};
    }
    // The new file keeps the UIDVALIDITY from the old name, which was checked equal to the
    // listing's above, and takes the UID the server gave the new copy.
    const std::string name = spool_name(uidvalidity, done.uid);
    const fs::path target = dir / "cur" / (name + ":2,S");
    // The server holds the new copy now; a spool that cannot take it fetches it again.
    if (::rename(tmp.c_str(), target.c_str()) == 0) written_file.keep = true;
    ::unlink(file.path.c_str());
    // Subject, flags and attachments carry over from the old summary; only the UID and size
    // change.
    MessageSummary now = std::move(old->second);
    l->messages.erase(old);
    now.uid = done.uid;
    now.size = size;
    l->messages[done.uid] = std::move(now);
    return Replaced{Outcome::Replaced, MessageFile{name, target, false}, stamp_of(target)};
}

namespace {
bool seen(const MessageSummary& m) {
    return std::find(m.flags.begin(), m.flags.end(), "\\Seen") != m.flags.end();
}
}  // namespace

bool ImapStore::is_unread(const MessageFile& file) const {
    if (file.hidden) return MailStore::is_unread(file);
    const MessageSummary* m = listed_message(file.path.parent_path().parent_path(), file.unique);
    // A message missing from the listing counts as not unread.
    return m && !seen(*m);
}

std::optional<MessageFile> ImapStore::mark_seen(const MessageFile& file) {
    if (file.hidden) return MailStore::mark_seen(file);
    const fs::path dir = file.path.parent_path().parent_path();
    Listed* l = listed(dir);
    std::uint32_t uidvalidity = 0, uid = 0;
    if (!l || !parse_spool_name(file.unique, uidvalidity, uid)) return std::nullopt;
    auto it = l->messages.find(uid);
    if (it == l->messages.end()) return std::nullopt;
    // Already \Seen in the listing: no server call is made.
    if (seen(it->second)) return file;
    // Only while the folder is the one listed: a UID of a folder made again is another
    // message.
    if (box_->select(l->mailbox).uidvalidity != uidvalidity) return std::nullopt;
    box_->add_flags(uid, {"\\Seen"});
    // The listing is updated too, so is_unread agrees without relisting.
    it->second.flags.push_back("\\Seen");
    return file;
}

void ImapStore::remove(const MessageFile& file) {
    if (file.hidden) return MailStore::remove(file);
    const fs::path dir = file.path.parent_path().parent_path();
    Listed* l = listed(dir);
    std::uint32_t uidvalidity = 0, uid = 0;
    if (!l || !parse_spool_name(file.unique, uidvalidity, uid))
        throw HostError(platform::err::kFileNotFound, "The message has been moved or deleted.");
    // Only the UID listed, and only while the folder is the one listed: a folder made
    // again by another client keeps every message.
    const FolderState now = box_->select(l->mailbox);
    // When the UIDVALIDITY differs or remove_uid reports failure, the listing entry and spool file
    // are left as they are.
    if (now.uidvalidity != uidvalidity || !box_->remove_uid(uid))
        throw HostError(platform::err::kFileNotFound, "The message has been moved or deleted.");
    l->messages.erase(uid);
    ::unlink(file.path.c_str());
}

FolderNode& ImapStore::add_folder(FolderNode&, const std::string&, const std::string&, int) {
    // Always throws, whatever the arguments.
    throw HostError(platform::err::kInvalidProcedureCall,
                    "Folders are not made on an IMAP server by the host.");
}

void open_imap_stores(Profile& profile) {
    for (const StoreEntry& entry : stores_of(profile.dir())) {
        // Each store has its own try, so one that fails to read its password or connect is
        // reported and the loop goes on with the rest.
        try {
            const Secret password = read_password(entry.account);
            profile.adopt_store(std::make_unique<ImapStore>(profile, entry, password),
                                entry.mailbox);
        } catch (const std::exception& e) {
            profile.report_problem("IMAP store " + entry.account.url() +
                                   " not opened: " + e.what());
        }
    }
}

}  // namespace mailhost::imap
