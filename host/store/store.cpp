#include "host/store/store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include "host/store/maildir_swap.h"
#include "host/store/maildir_tmp.h"
#include "host/store/replacement_journal.h"
#include "host/store/text_util.h"
#include "platform/base/host_error.h"
#include "platform/base/posix.h"
#include "platform/base/write_error.h"

namespace mailhost {

using platform::HostError;

namespace {

constexpr long kPrivateMask = 0x73ffd;  // every capability of a private store but public folders
constexpr long kPublicMask = (kPrivateMask & ~0x80L) | 0x4000;

const DefaultFolder kMailboxFolders[] = {
    {"Deleted Items", 3, "IPF.Note"},   {"Outbox", 4, "IPF.Note"},
    {"Sent Items", 5, "IPF.Note"},      {"Inbox", 6, "IPF.Note"},
    {"Calendar", 9, "IPF.Appointment"}, {"Contacts", 10, "IPF.Contact"},
    {"Journal", 11, "IPF.Journal"},     {"Notes", 12, "IPF.StickyNote"},
    {"Tasks", 13, "IPF.Task"},          {"Drafts", 16, "IPF.Note"},
};

// A message already in memory, written as a stream is.
platform::FileWriter writing(const std::string& bytes) {
    return [&bytes](int fd) {
        if (int e = platform::posix::write_all(fd, bytes))
            throw HostError(platform::write_error_number(e),
                            std::string("cannot write the message: ") + std::strerror(e));
    };
}

void write_folder_meta(const FolderNode& node) {
    IniMap meta{{"id", node.id}, {"class", node.container_class}};
    if (node.default_type) meta["default"] = std::to_string(node.default_type);
    meta["name"] = node.name;
    std::string text = "# Trimly folder metadata\n";
    for (const auto& [k, v] : meta) text += k + "=" + percent_encode(v, " ()[]{}!$&'*+,;:@") + "\n";
    make_maildir(node.dir);
    durable_write(node.dir / "tmp" / (maildir_unique() + ".folder"), node.dir / ".folder", text);
}

}  // namespace

std::span<const DefaultFolder> mailbox_default_folders() {
    return kMailboxFolders;
}

void make_maildir(const fs::path& dir) {
    for (const char* sub : {"cur", "new", "tmp"}) fs::create_directories(dir / sub);
}

namespace {

std::string user_name() {
    const char* u = std::getenv("USER");
    return u && *u ? u : "User";
}

}  // namespace

std::string store_kind_name(StoreKind k) {
    switch (k) {
        case StoreKind::Mailbox:
            return "mailbox";
        case StoreKind::Personal:
            return "personal";
        case StoreKind::Public:
            return "public";
        case StoreKind::Delegate:
            return "delegate";
    }
    return "mailbox";
}

StoreKind store_kind_from(const std::string& s) {
    if (s == "personal") return StoreKind::Personal;
    if (s == "public") return StoreKind::Public;
    if (s == "delegate") return StoreKind::Delegate;
    return StoreKind::Mailbox;
}

namespace {

const IniMap& profile_defaults() {
    static const IniMap d{
        // 9.0.0.4100 and older enforce no attachment security of their own, and
        // neither does this host.
        {"version", "9.0.0.4100"},
        {"language", "1033"},
        {"product-code", "{5C7D2E19-8A34-4F61-B0D2-7E93A1C4F058}"},
        {"cdo", "installed"},
        {"cdo-version", "1.21"},
        {"cdo-logon", "works"},
        {"sendmail", ""},
        {"user-name", ""},
        {"user-address", ""},
    };
    return d;
}

}  // namespace

IniMap read_ini(const fs::path& path) {
    IniMap out;
    std::error_code ec;
    if (!fs::exists(path, ec)) return out;
    const std::string text = read_all(path);
    for (std::string_view line : split(text, '\n')) {
        line = trim(line);
        if (line.empty() || line.front() == '#') continue;
        const auto eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        out[std::string(trim(line.substr(0, eq)))] = percent_decode(trim(line.substr(eq + 1)));
    }
    return out;
}

void write_ini(const fs::path& path, const IniMap& values) {
    std::string text;
    for (const auto& [k, v] : values)
        text += k + "=" + percent_encode(v, " ()[]{}!$&'*+,;:@/") + "\n";
    durable_write(path.parent_path() / ("." + path.filename().string() + "." + maildir_unique()),
                  path, text);
}

std::string maildir_host() {
    // Asked once: every name this process makes carries it, and the clean-up of tmp/
    // compares names with it.
    static const std::string host = [] {
        char name[256] = {};
        ::gethostname(name, sizeof name - 1);
        std::string h = name;
        for (char& c : h)
            if (c == '/' || c == ':') c = '_';
        return h.empty() ? std::string("localhost") : h;
    }();
    return host;
}

std::string maildir_unique() {
    static std::atomic<unsigned long> counter{0};
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto sec = std::chrono::duration_cast<std::chrono::seconds>(now).count();
    const auto usec = std::chrono::duration_cast<std::chrono::microseconds>(now).count() % 1000000;
    return std::to_string(sec) + ".M" + std::to_string(usec) + "P" +
           std::to_string(platform::posix::process_id()) + "Q" + std::to_string(++counter) + "." +
           maildir_host();
}

std::string encode_folder_name(const std::string& name) {
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (c == '/' || c == '%' || c < 32 || (i == 0 && c == '.')) {
            static const char* hex = "0123456789ABCDEF";
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    if (out == "cur" || out == "new" || out == "tmp")
        out = "%" + hex_encode(out.substr(0, 1)) + out.substr(1);
    return out;
}

std::string decode_folder_name(const std::string& dir_name) {
    return percent_decode(dir_name);
}

// ---- MailStore ----

MailStore::MailStore(Profile& profile, fs::path dir) : profile_(profile), dir_(std::move(dir)) {
    remove_dead_writers_copies(dir_);
    IniMap ini = read_ini(dir_ / "store.ini");
    info_.id = ini["id"];
    info_.display_name = ini["name"];
    info_.provider = ini["provider"];
    info_.support_mask = std::strtol(ini["support-mask"].c_str(), nullptr, 0);
    info_.kind = store_kind_from(ini["kind"]);
    info_.is_default = ini["default"] == "1";
    if (info_.id.empty())
        throw HostError(platform::err::kFileNotFound, "store without an id: " + dir_.string());
    if (!ini["path"].empty()) {
        tree_ = ini["path"];
        layout_ = layout_from(ini["layout"]);
        if (!layout_) layout_ = detect_layout(tree_);
        if (!layout_)
            throw HostError(platform::err::kPathNotFound,
                            "no Maildir tree at " + tree_.string() + " for " + dir_.string());
        load_tree();
        remove_dead_writers_files_below(*root_);
        return;
    }
    root_ = std::make_unique<FolderNode>();
    root_->dir = dir_ / "mail";
    load_folder(*root_);
    root_->name = info_.display_name;
    remove_dead_writers_files_below(*root_);
}

MailStore::MailStore(Profile& profile, fs::path dir, StoreInfo info,
                     std::unique_ptr<FolderNode> root)
    : profile_(profile), dir_(std::move(dir)), info_(std::move(info)), root_(std::move(root)) {}

void MailStore::remove_dead_writers_files_below(const FolderNode& node) const {
    // A message half written when its writer was killed would otherwise stay in tmp/.
    const int removed =
        remove_dead_writers_files(node.dir) + remove_dead_writers_files(hidden_dir(node));
    if (removed)
        profile_.log(std::to_string(removed) +
                     " unfinished message file(s) of ended processes removed from " +
                     node.dir.string());
    for (const auto& child : node.children) remove_dead_writers_files_below(*child);
}

void MailStore::set_default(bool is_default) {
    if (info_.is_default == is_default) return;
    IniMap ini = read_ini(dir_ / "store.ini");
    ini["default"] = is_default ? "1" : "0";
    write_ini(dir_ / "store.ini", ini);
    info_.is_default = is_default;
}

fs::path MailStore::hidden_dir(const FolderNode& folder) const {
    // A mail program would show a hidden Maildir inside its tree as a folder of its own.
    if (is_tree()) return dir_ / "hidden" / folder.id;
    return folder.dir / ".hidden";
}

void MailStore::prepare_maildir(const fs::path& dir) const {
    make_maildir(dir);
    // Maildir++ marks its subfolders so that delivery agents know them.
    if (layout_ == TreeLayout::MaildirPlusPlus && dir.parent_path() == tree_ && dir != tree_) {
        const fs::path mark = dir / "maildirfolder";
        const platform::posix::Fd made(::open(mark.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    }
}

void MailStore::load_folder(FolderNode& node) {
    IniMap meta = read_ini(node.dir / ".folder");
    node.id = meta["id"];
    node.container_class = meta["class"];
    node.default_type = std::atoi(meta["default"].c_str());
    if (node.name.empty()) node.name = decode_folder_name(node.dir.filename().string());
    if (node.id.empty()) {
        // A Maildir made by another program: give it an identity of its own.
        node.id = random_hex(16);
        if (node.container_class.empty() && node.parent) node.container_class = "IPF.Note";
        write_folder_meta(node);
    }
    std::vector<fs::path> subdirs;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(node.dir, ec)) {
        const std::string n = entry.path().filename().string();
        if (n.empty() || n[0] == '.' || n == "cur" || n == "new" || n == "tmp") continue;
        if (entry.is_directory(ec) && is_maildir(entry.path())) subdirs.push_back(entry.path());
    }
    std::sort(subdirs.begin(), subdirs.end());
    for (const fs::path& p : subdirs) {
        auto child = std::make_unique<FolderNode>();
        child->dir = p;
        child->parent = &node;
        // A folder that cannot be opened (or given its metadata) is left out as it is;
        // the rest of the store opens.
        try {
            load_folder(*child);
        } catch (const std::exception& e) {
            profile_.log("folder " + p.string() + " left out: " + e.what());
            continue;
        }
        node.children.push_back(std::move(child));
    }
}

FolderNode* MailStore::find_folder(const std::string& id) {
    std::vector<FolderNode*> todo{root_.get()};
    while (!todo.empty()) {
        FolderNode* n = todo.back();
        todo.pop_back();
        if (iequals(n->id, id)) return n;
        for (auto& c : n->children) todo.push_back(c.get());
    }
    return nullptr;
}

FolderNode* MailStore::default_folder(int type) {
    for (auto& c : root_->children)
        if (c->default_type == type) return c.get();
    return nullptr;
}

FolderNode& MailStore::add_folder(FolderNode& parent, const std::string& name,
                                  const std::string& container_class, int default_type) {
    if (name.empty() || name.find('\\') != std::string::npos)
        throw HostError(platform::err::kInvalidProcedureCall, "The folder name is not valid.");
    for (auto& c : parent.children)
        if (iequals(c->name, name))
            throw HostError(platform::err::kInvalidProcedureCall,
                            "A folder named \"" + name + "\" already exists.");
    if (is_tree()) return add_tree_folder(parent, name, container_class, default_type);
    auto child = std::make_unique<FolderNode>();
    child->dir = parent.dir / encode_folder_name(name);
    child->name = name;
    child->id = random_hex(16);
    child->container_class = container_class;
    child->default_type = default_type;
    child->parent = &parent;
    write_folder_meta(*child);
    parent.children.push_back(std::move(child));
    return *parent.children.back();
}

std::vector<MessageFile> MailStore::list(const FolderNode& folder, bool hidden) const {
    std::vector<MessageFile> out;
    const fs::path base = hidden ? hidden_dir(folder) : folder.dir;
    const std::string base_key = base.native();
    std::error_code ec;
    // Our replacements hold the folder's lock while both files are there.
    platform::posix::Fd lock;
    try {
        lock = profile_.replacements().lock_folder(base, true);
    } catch (const HostError& e) {
        profile_.log(e.description + "; listed without it");
    }
    // new/ before cur/: a message another program moves from new/ to cur/ while this
    // lists is seen twice rather than not at all; the cur/ name is kept.
    for (const char* sub : {"new", "cur"}) {
        const fs::path dir = base / sub;
        std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(dir.c_str()), ::closedir);
        if (!listing) continue;
        while (const dirent* entry = ::readdir(listing.get())) {
            const std::string_view n = entry->d_name;
            if (n.empty() || n[0] == '.') continue;
            fs::path path = dir / n;
            // The type the directory gives, or the file's own (through a link).
            const bool regular = entry->d_type == DT_REG ||
                                 ((entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) &&
                                  fs::is_regular_file(path, ec));
            if (!regular) continue;
            out.push_back({std::string(n.substr(0, n.find(':'))), std::move(path), hidden});
        }
    }
    // By name; a name met twice keeps the file met last (the cur/ one).
    std::vector<size_t> order(out.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const int c = out[a].unique.compare(out[b].unique);
        return c != 0 ? c < 0 : a < b;
    });
    std::vector<MessageFile> listed;
    listed.reserve(out.size());
    for (const size_t i : order) {
        if (!listed.empty() && listed.back().unique == out[i].unique)
            listed.back() = std::move(out[i]);
        else
            listed.push_back(std::move(out[i]));
    }
    for (const MessageFile& f : listed) last_seen_.insert_or_assign({base_key, f.unique}, f.path);
    // A replacement under way (here or in another of our processes) shows its message
    // once: the old file while both are there.
    const auto has = [&](const std::string& unique) {
        const auto it = std::lower_bound(
            listed.begin(), listed.end(), unique,
            [](const MessageFile& f, const std::string& u) { return f.unique < u; });
        return it != listed.end() && it->unique == unique;
    };
    for (const auto& [old_unique, new_unique] : profile_.replacements().under_way(base)) {
        if (!has(old_unique)) continue;
        std::erase_if(listed, [&](const MessageFile& f) { return f.unique == new_unique; });
    }
    return listed;
}

namespace {
std::optional<MessageFile> find_in(const fs::path& base, bool hidden, const std::string& unique) {
    std::error_code ec;
    for (const char* sub : {"cur", "new"}) {
        for (const auto& entry : fs::directory_iterator(base / sub, ec)) {
            const std::string n = entry.path().filename().string();
            if (n.substr(0, n.find(':')) == unique)
                return MessageFile{unique, entry.path(), hidden};
        }
    }
    return std::nullopt;
}
}  // namespace

std::optional<MessageFile> MailStore::find(const FolderNode& folder, bool hidden,
                                           const std::string& unique) const {
    const fs::path base = hidden ? hidden_dir(folder) : folder.dir;
    // A file there is the message: Maildir names are unique, only their flags change.
    if (auto seen = last_seen_.find({base, unique}); seen != last_seen_.end()) {
        std::error_code ec;
        if (fs::is_regular_file(seen->second, ec)) return MessageFile{unique, seen->second, hidden};
        last_seen_.erase(seen);
    }
    auto found = find_in(base, hidden, unique);
    if (found) last_seen_[{base, unique}] = found->path;
    if (!found)
        if (const std::string* next = replaced(base, unique)) return find(folder, hidden, *next);
    return found;
}

std::optional<MessageFile> MailStore::relocate(const MessageFile& file) const {
    std::error_code ec;
    if (fs::is_regular_file(file.path, ec)) return file;
    const fs::path base = file.path.parent_path().parent_path();
    if (auto found = find_in(base, file.hidden, file.unique)) return found;
    // Replaced by this process: the message lives on under its new name.
    if (const std::string* next = replaced(base, file.unique))
        return relocate(MessageFile{*next, base / "cur" / *next, file.hidden});
    return std::nullopt;
}

const std::string* MailStore::replaced(const fs::path& base, const std::string& unique) const {
    auto it = replaced_by_.find({base, unique});
    return it == replaced_by_.end() ? nullptr : &it->second;
}

std::optional<MessageFile> MailStore::replaced_from(const MessageFile& file) const {
    const fs::path base = file.path.parent_path().parent_path();
    auto it = replaced_from_.find({base, file.unique});
    if (it == replaced_from_.end()) return std::nullopt;
    return MessageFile{it->second, base / "cur" / it->second, file.hidden};
}

std::optional<MessageFile> MailStore::relocate_stamped(const MessageFile& file,
                                                       FileStamp& stamp) const {
    struct stat st {};
    if (::stat(file.path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        stamp = stamp_of(st);
        return file;
    }
    auto now = relocate(file);
    if (now) stamp = stamp_of(now->path);
    return now;
}

std::optional<MessageFile> MailStore::find_here_stamped(const fs::path& base,
                                                        const MessageFile& file, FileStamp& stamp) {
    struct stat st {};
    if (file.path.parent_path().parent_path() == base && ::stat(file.path.c_str(), &st) == 0 &&
        S_ISREG(st.st_mode)) {
        stamp = stamp_of(st);
        return file;
    }
    auto now = find_in(base, file.hidden, file.unique);
    if (now) stamp = stamp_of(now->path);
    return now;
}

std::optional<MessageFile> MailStore::find_here(const fs::path& base, const MessageFile& file) {
    // Where it was a moment ago it still is, unless another program renamed it since:
    // a Maildir name is unique, and a rename leaves no second file of that name.
    std::error_code ec;
    if (file.path.parent_path().parent_path() == base && fs::is_regular_file(file.path, ec))
        return file;
    return find_in(base, file.hidden, file.unique);
}

MessageFile MailStore::add(const FolderNode& folder, bool hidden, const std::string& bytes) {
    return add(folder, hidden, writing(bytes));
}

MessageFile MailStore::add(const FolderNode& folder, bool hidden,
                           const platform::FileWriter& write) {
    const fs::path base = hidden ? hidden_dir(folder) : folder.dir;
    prepare_maildir(base);
    const std::string unique = maildir_unique();
    const fs::path target = base / "cur" / (unique + ":2,S");
    durable_write(base / "tmp" / unique, target, write);
    return {unique, target, hidden};
}

MailStore::Replaced MailStore::replace(const MessageFile& file, const FileStamp& read_as,
                                       const std::string& bytes) {
    return replace(file, read_as, writing(bytes));
}

MailStore::Replaced MailStore::replace(const MessageFile& file, const FileStamp& read_as,
                                       const platform::FileWriter& write) {
    // Maildir has no locks: another program may rename (flag), move, rewrite or remove
    // the message at any time. The new content becomes a new file beside the old one,
    // and the old one goes only while it is still the file that was read, so no other
    // program's change is ever overwritten; our own processes take the folder's lock.
    auto vanished = [&] {
        profile_.log("message " + file.path.string() +
                     " vanished (moved or deleted by another program); the change to it "
                     "was not saved");
        return Replaced{Outcome::Vanished, file, {}};
    };
    auto changed = [&](const MessageFile& now) {
        profile_.log("message " + now.path.string() +
                     " was changed by another program since it was read; it was left "
                     "as that program wrote it");
        return Replaced{Outcome::ChangedElsewhere, now, stamp_of(now.path)};
    };
    FileStamp seen;
    auto now = relocate_stamped(file, seen);
    if (!now) return vanished();
    if (seen != read_as) return changed(*now);
    const fs::path base = now->path.parent_path().parent_path();
    const std::string tmp_name = maildir_unique();
    const fs::path tmp = base / "tmp" / tmp_name;
    // Maildir servers take the modification time for the received date.
    const FileStamp written_as = write_synced(tmp, write, read_as.mtime_ns);
    struct Unlink {
        fs::path path;
        ~Unlink() {
            if (!path.empty()) ::unlink(path.c_str());
        }
    } written{tmp};
    const std::string fresh = unique_with_sizes(tmp_name, file.unique, tmp);
    ReplacementJournal& journal = profile_.replacements();
    const platform::posix::Fd lock = journal.lock_folder(base);
    now = find_here_stamped(base, *now, seen);
    if (!now) return vanished();
    if (seen != read_as) return changed(*now);
    auto info_of = [](const fs::path& p) {
        const std::string info(maildir_info_of(p.filename().string()));
        return info.empty() ? std::string(":2,") : info;
    };
    fs::path target = base / "cur" / (fresh + info_of(now->path));
    const fs::path old_dir = now->path.parent_path();
    const fs::path record =
        journal.begin({base,
                       old_dir.filename().string() + "/" + now->path.filename().string(),
                       read_as,
                       fresh,
                       tmp_name,
                       {}});
    auto end_record = [&] {
        try {
            journal.end(record);
            return true;
        } catch (const HostError& e) {
            profile_.log(e.description +
                         "; left for the next start, which finds the "
                         "replacement whole or undone");
            return false;
        }
    };
    // The folders the renames below change, on disk: cur/ (and new/ when the old file
    // was there). false when one cannot be flushed.
    auto flush_swap = [&] {
        if (platform::posix::fsync_dir(target.parent_path())) return false;
        return old_dir == target.parent_path() || platform::posix::fsync_dir(old_dir) == 0;
    };
    // The new file goes again; the record goes only once that is on disk, so that no
    // record is lost while the new file could still stand beside the old one.
    auto undo = [&] {
        ::unlink(target.c_str());
        if (flush_swap()) end_record();
    };
    write_stage("recorded");
    if (const int e = rename_no_replace(tmp, target)) {
        end_record();
        throw HostError(platform::err::kPermissionDenied,
                        "cannot file " + target.string() + ": " + std::strerror(e));
    }
    written.path.clear();
    const fs::path aside = base / "tmp" / (tmp_name + ".old");
    write_stage("linked");
    try {
        for (;;) {
            const Retire r = retire_if_unchanged(now->path, read_as, aside);
            if (r == Retire::Retired) break;
            if (r == Retire::Changed) {
                undo();
                return changed(*now);
            }
            // Renamed (flagged) meanwhile, or removed: removed stays removed.
            now = find_here(base, file);
            if (!now || stamp_of(now->path) != read_as) {
                undo();
                return now ? changed(*now) : vanished();
            }
        }
    } catch (const HostError&) {
        // Another program's file still set aside is put back by the next start.
        std::error_code ec;
        if (!fs::exists(aside, ec)) undo();
        throw;
    }
    write_stage("retired");
    // The flags the old file had at the swap.
    if (const fs::path flagged = base / "cur" / (fresh + info_of(now->path));
        flagged != target && rename_no_replace(target, flagged) == 0)
        target = flagged;
    // One flush for both renames, filing and moving aside: whichever of them a power
    // loss before it keeps, the record (on disk since begin) lets the next start finish
    // or undo the replacement (ReplacementJournal::recover_one lists every case). After
    // it, the record goes without a flush of its own: found again after a power loss, it
    // finds the new file and no old one, which reads as finished.
    if (!flush_swap()) {
        profile_.log("cannot flush " + target.parent_path().string() + "; the replacement of " +
                     file.path.string() + " is left to the next start to finish");
    } else {
        write_stage("flushed");
        // The old file stays aside until the record is gone: a start after a kill tells
        // by it that the old file went by our hand.
        if (end_record()) {
            write_stage("ended");
            ::unlink(aside.c_str());
        }
    }
    replaced_by_[{base, file.unique}] = fresh;
    replaced_from_[{base, fresh}] = file.unique;
    last_seen_[{base, fresh}] = target;
    // The file written is the file filed: the same inode, size and time.
    return Replaced{Outcome::Replaced, MessageFile{fresh, target, file.hidden}, written_as};
}

std::optional<MessageFile> MailStore::mark_seen(const MessageFile& file) {
    auto now = relocate(file);
    if (!now) return std::nullopt;
    const fs::path base = now->path.parent_path().parent_path();
    // Not while one of our processes swaps the file for a new one.
    const platform::posix::Fd lock = profile_.replacements().lock_folder(base);
    now = find_here(base, *now);
    if (!now) return std::nullopt;
    const std::string name = now->path.filename().string();
    std::string info(maildir_info_of(name));
    if (!info.starts_with(":2,")) info = ":2,";
    if (now->path.parent_path().filename() == "cur" && info.find('S') != std::string::npos)
        return now;
    // Flags stay in ASCII order, as the Maildir rules ask.
    std::string flags = info.substr(3);
    if (flags.find('S') == std::string::npos) flags += 'S';
    std::sort(flags.begin(), flags.end());
    const fs::path to = base / "cur" / (std::string(maildir_base_of(name)) + ":2," + flags);
    if (::rename(now->path.c_str(), to.c_str()) != 0) {
        // Renamed or removed by another program in between: found again, or gone.
        if (errno == ENOENT) return relocate(*now);
        throw HostError(platform::err::kPermissionDenied,
                        "cannot mark " + now->path.string() + " read: " + std::strerror(errno));
    }
    return MessageFile{now->unique, to, now->hidden};
}

bool MailStore::is_unread(const MessageFile& file) const {
    if (file.path.parent_path().filename() == "new") return true;
    const std::string name = file.path.filename().string();
    const std::string info(maildir_info_of(name));
    return !info.starts_with(":2,") || info.find('S', 3) == std::string::npos;
}

void MailStore::remove(const MessageFile& file) {
    const auto now = relocate(file);
    if (!now || ::unlink(now->path.c_str()) != 0)
        throw HostError(platform::err::kFileNotFound, "The message has been moved or deleted.");
    fsync_dir(now->path.parent_path());
}

std::string MailStore::entry_id(const FolderNode& folder, const MessageFile& file) const {
    return folder.id + (file.hidden ? "01" : "00") + hex_encode(file.unique);
}

std::optional<MailStore::Location> MailStore::parse_entry_id(const std::string& entry_id) {
    if (entry_id.size() < 36) return std::nullopt;
    FolderNode* folder = find_folder(entry_id.substr(0, 32));
    if (!folder) return std::nullopt;
    auto unique = hex_decode(entry_id.substr(34));
    if (!unique) return std::nullopt;
    return Location{folder, entry_id.substr(32, 2) == "01", *unique};
}

// ---- Profile ----

fs::path Profile::default_location() {
    if (const char* p = std::getenv("TRIMLY_PROFILE"); p && *p) return p;
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x)
        return fs::path(x) / "trimly" / "profile";
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : ".") / ".local" / "share" / "trimly" / "profile";
}

Profile::Profile(fs::path dir) : dir_(std::move(dir)) {
    fs::create_directories(dir_ / "stores");
    const bool fresh = !fs::exists(dir_ / "profile.ini");
    settings_ = read_ini(dir_ / "profile.ini");
    // Before the stores open (and clear their tmp/): what a killed replacement left
    // there tells how far it got.
    for (const std::string& line : replacements_.recover()) log(line);
    remove_dead_writers_copies(dir_);
    if (fresh) {
        settings_["user-name"] = user_name();
        write_ini(dir_ / "profile.ini", settings_);
    }
    std::vector<fs::path> dirs;
    for (const auto& entry : fs::directory_iterator(dir_ / "stores"))
        if (entry.is_directory() && fs::exists(entry.path() / "store.ini"))
            dirs.push_back(entry.path());
    std::sort(dirs.begin(), dirs.end());
    for (const fs::path& d : dirs) {
        // One damaged store does not keep the others from opening; its files stay as they are.
        try {
            stores_.push_back(std::make_unique<MailStore>(*this, d));
        } catch (const std::exception& e) {
            log("store " + d.string() + " not opened: " + e.what());
        }
    }
    if (stores_.empty()) add_store(StoreKind::Mailbox, "Mailbox - " + setting("user-name"));
}

std::string Profile::setting(const std::string& key) const {
    auto it = settings_.find(key);
    if (it != settings_.end()) return it->second;
    auto d = profile_defaults().find(key);
    return d == profile_defaults().end() ? std::string() : d->second;
}

void Profile::set_setting(const std::string& key, const std::string& value) {
    settings_[key] = value;
    write_ini(dir_ / "profile.ini", settings_);
}

MailStore& Profile::default_store() {
    if (adopted_default_) return *adopted_default_;
    return local_default_store();
}

MailStore& Profile::local_default_store() {
    for (auto& s : stores_)
        if (s->info().is_default) return *s;
    return *stores_.front();
}

MailStore& Profile::adopt_store(std::unique_ptr<MailStore> store, bool make_default) {
    stores_.push_back(std::move(store));
    if (make_default) adopted_default_ = stores_.back().get();
    return *stores_.back();
}

MailStore* Profile::find_store(const std::string& id) {
    for (auto& s : stores_)
        if (iequals(s->info().id, id)) return s.get();
    return nullptr;
}

fs::path Profile::new_store_dir(StoreKind kind) const {
    // After every folder there, opened or not: a damaged store left out keeps its folder.
    unsigned long number = stores_.size();
    for (const auto& entry : fs::directory_iterator(dir_ / "stores")) {
        const std::string n = entry.path().filename().string();
        if (!n.empty() && std::isdigit(static_cast<unsigned char>(n[0])))
            number = std::max(number, std::strtoul(n.c_str(), nullptr, 10));
    }
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "%02lu-", number + 1);
    return dir_ / "stores" / (prefix + store_kind_name(kind));
}

void Profile::make_default(MailStore& store) {
    for (auto& s : stores_)
        if (s.get() != &store) s->set_default(false);
    store.set_default(true);
}

IniMap Profile::new_store_ini(StoreKind kind, const std::string& display_name) {
    IniMap ini;
    ini["id"] = random_hex(16);
    ini["name"] = display_name;
    ini["kind"] = store_kind_name(kind);
    ini["provider"] = kind == StoreKind::Personal ? "Personal Folders"
                      : kind == StoreKind::Public ? "Public Folders"
                                                  : "Microsoft Exchange Server";
    ini["support-mask"] = std::to_string(kind == StoreKind::Public ? kPublicMask : kPrivateMask);
    ini["default"] = "0";
    return ini;
}

MailStore& Profile::add_store(StoreKind kind, const std::string& display_name) {
    const bool first_mailbox = kind == StoreKind::Mailbox &&
                               std::none_of(stores_.begin(), stores_.end(),
                                            [](const auto& s) { return s->info().is_default; });
    const fs::path dir = new_store_dir(kind);
    fs::create_directories(dir / "mail");
    IniMap ini = new_store_ini(kind, display_name);
    ini["default"] = first_mailbox ? "1" : "0";
    write_ini(dir / "store.ini", ini);

    FolderNode top;
    top.dir = dir / "mail";
    top.name = display_name;
    top.id = random_hex(16);
    write_folder_meta(top);
    auto store = std::make_unique<MailStore>(*this, dir);
    FolderNode& root = store->root();
    switch (kind) {
        case StoreKind::Mailbox:
        case StoreKind::Delegate:
            for (const DefaultFolder& f : kMailboxFolders)
                store->add_folder(root, f.name, f.container_class, f.type);
            break;
        case StoreKind::Personal:
            store->add_folder(root, "Deleted Items", "IPF.Note", 3);
            break;
        case StoreKind::Public:
            store->add_folder(root, "Favorites", "IPF.Note");
            store->add_folder(root, "All Public Folders", "IPF.Note");
            break;
    }
    stores_.push_back(std::move(store));
    return *stores_.back();
}

void Profile::report_unreadable(const fs::path& file, const std::string& why) {
    const std::string line = "unreadable message left as it is: " + file.string() + ": " + why;
    if (std::find(problems_.begin(), problems_.end(), line) != problems_.end()) return;
    problems_.push_back(line);
    if (unreadable_.first_report(file)) log(line);
}

void Profile::report_problem(const std::string& line) {
    problems_.push_back(line);
    log(line);
}

void Profile::log(const std::string& line) {
    // The log is the last resort for what went wrong: nothing is left to tell when it
    // cannot be written.
    [[maybe_unused]] const int e = platform::posix::append_line(dir_ / "host.log", line);
}

}  // namespace mailhost
