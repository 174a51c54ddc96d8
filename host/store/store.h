#pragma once
// The profile and its stores on disk.
//
//   <profile>/profile.ini         host settings (version, language, product code, CDO, sendmail)
//   <profile>/stores/<dir>/store.ini   one store: id, name, provider, support mask, kind
//   <profile>/stores/<dir>/mail/  the store's top folder, a Maildir; each subfolder is a
//                                 Maildir in a subdirectory; .folder holds its metadata,
//                                 .hidden/ its hidden (folder-associated) messages
//   A store over a mail program's own tree (store.ini "path") keeps everything of the
//   host's in the profile: folders.ini (ids, classes, default marks), hidden/<folder id>/
//   (hidden messages) and local/ (folders a mail tree has no place for: Tasks, Calendar...).
//   <profile>/commandbars/        toolbar customisations
//   <profile>/host.log            what the host could not do (unreadable messages)
//   <profile>/unreadable.list     the unreadable message files host.log named already
//   <profile>/link.key            the key that seals the links the host makes
// host/README.md gives the details.
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/store/fsutil.h"
#include "host/store/link_seal.h"
#include "host/store/maildir_layout.h"
#include "host/store/message_headers.h"
#include "host/store/replacement_journal.h"
#include "host/store/unreadable_log.h"

namespace mailhost {

// What a save raises when another program changed or removed the message since it
// was read (MAPI_E_OBJECT_CHANGED); the other program's version is kept.
inline constexpr long kObjectChanged = -2147221239;

// key=value lines; '#' starts a comment line.
using IniMap = std::map<std::string, std::string>;
IniMap read_ini(const fs::path& path);
void write_ini(const fs::path& path, const IniMap& values);

enum class StoreKind { Mailbox, Personal, Public, Delegate };

struct StoreInfo {
    std::string id;            // 32 hex digits, stable
    std::string display_name;  // the top folder's name
    std::string provider;      // PR_PROVIDER_DISPLAY
    long support_mask = 0;     // PR_STORE_SUPPORT_MASK
    StoreKind kind = StoreKind::Mailbox;
    bool is_default = false;
};

struct FolderNode {
    fs::path dir;
    std::string name;
    std::string id;  // 32 hex digits, stable
    std::string container_class;
    int default_type = 0;  // GetDefaultFolder number, 0 for others
    FolderNode* parent = nullptr;
    std::vector<std::unique_ptr<FolderNode>> children;
    // Over a mail program's tree: the folder's key in folders.ini ("/" the top folder,
    // "." the tree's own top Maildir, ".Work.Sub" or "Work/Sub" a folder of the tree,
    // "local/..." a folder kept in the profile).
    std::string tree_key;
};

struct MessageFile {
    std::string unique;  // the Maildir name without its ":2," info
    fs::path path;
    bool hidden = false;
};

class Profile;

// A store of Maildir folders. A store kept elsewhere (a mailbox on a server) derives
// from it, taking the message operations the object model uses; its hidden messages stay
// in Maildirs below each folder's dir.
class MailStore {
  public:
    MailStore(Profile& profile, fs::path dir);
    virtual ~MailStore() = default;
    const StoreInfo& info() const { return info_; }
    // The store's folder in the profile.
    const fs::path& dir() const { return dir_; }
    FolderNode& root() { return *root_; }
    const FolderNode& root() const { return *root_; }
    Profile& profile() { return profile_; }

    // Over a mail program's folder tree (added with Profile::add_tree_store).
    bool is_tree() const { return layout_.has_value(); }
    const fs::path& tree_dir() const { return tree_; }
    std::optional<TreeLayout> layout() const { return layout_; }
    // Writes the store's default mark to its store.ini.
    void set_default(bool is_default);

    FolderNode* find_folder(const std::string& id);
    FolderNode* default_folder(int type);
    // A new subfolder; HostError when the name is taken or not allowed.
    virtual FolderNode& add_folder(FolderNode& parent, const std::string& name,
                                   const std::string& container_class, int default_type = 0);

    // Messages in delivery order (new/ and cur/).
    virtual std::vector<MessageFile> list(const FolderNode& folder, bool hidden) const;
    // A store kept elsewhere brings the message's file into place here when it is not yet.
    virtual std::optional<MessageFile> find(const FolderNode& folder, bool hidden,
                                            const std::string& unique) const;
    // A new message file in cur/ (marked seen); returns where it went.
    MessageFile add(const FolderNode& folder, bool hidden, const std::string& bytes);
    // The same with the message written by `write` straight into its file.
    virtual MessageFile add(const FolderNode& folder, bool hidden,
                            const platform::FileWriter& write);
    // Where a message is now: its file, or the file with the same unique part that
    // another program renamed it to (flags changed, moved from new/ to cur/).
    // A store kept elsewhere fetches the message into its file here: the listing names
    // files that are there only once the message is opened.
    virtual std::optional<MessageFile> relocate(const MessageFile& file) const;
    // What a listing knew of the message without reading it (its top header fields and
    // attachment count), for filters; nothing when the file itself must be read.
    virtual std::optional<MessageSummary> listed_summary(const MessageFile&) const {
        return std::nullopt;
    }
    // Replaces a message with new content: a new file under a new unique name (the old
    // one's flags at the swap, true S=/W= where its name carries them, its modification
    // time), then the old file removed, unless its content is no longer what was read
    // (`read_as`): another program's change is never overwritten. Both refusals are
    // logged. A kill at any moment leaves the message once (the profile's journal).
    enum class Outcome { Replaced, Vanished, ChangedElsewhere };
    struct Replaced {
        Outcome outcome;
        MessageFile file;  // where the message is now
        FileStamp stamp;   // its content's stamp now (when replaced)
    };
    Replaced replace(const MessageFile& file, const FileStamp& read_as, const std::string& bytes);
    virtual Replaced replace(const MessageFile& file, const FileStamp& read_as,
                             const platform::FileWriter& write);
    // The message this session replaced by `file` (its name before), if any.
    std::optional<MessageFile> replaced_from(const MessageFile& file) const;
    virtual void remove(const MessageFile& file);
    // Marks a message read as Maildir readers do: into cur/ with S among its flags, the
    // same file under the same unique name. Where it is now; nullopt when it is gone.
    virtual std::optional<MessageFile> mark_seen(const MessageFile& file);
    // Not yet read: still in new/, or without the seen flag in its Maildir name.
    virtual bool is_unread(const MessageFile& file) const;
    // Where a folder's hidden (folder-associated) messages are.
    fs::path hidden_dir(const FolderNode& folder) const;

    std::string entry_id(const FolderNode& folder, const MessageFile& file) const;
    struct Location {
        FolderNode* folder;
        bool hidden;
        std::string unique;
    };
    std::optional<Location> parse_entry_id(const std::string& entry_id);

  protected:
    // A store whose folders the caller has read from elsewhere; nothing is read here.
    MailStore(Profile& profile, fs::path dir, StoreInfo info, std::unique_ptr<FolderNode> root);

  private:
    void load_folder(FolderNode& node);
    void remove_dead_writers_files_below(const FolderNode& node) const;
    // A store over a mail program's tree: reads the tree, never writes into it.
    void load_tree();
    void save_tree_meta();
    FolderNode& add_tree_folder(FolderNode& parent, const std::string& name,
                                const std::string& container_class, int default_type);
    // Makes a folder's Maildir when a message or a subfolder first needs it.
    void prepare_maildir(const fs::path& dir) const;
    Profile& profile_;
    fs::path dir_;
    StoreInfo info_;
    std::unique_ptr<FolderNode> root_;
    std::optional<TreeLayout> layout_;
    fs::path tree_;
    // The new unique name of a message this process replaced, by Maildir and old name.
    const std::string* replaced(const fs::path& base, const std::string& unique) const;
    static std::optional<MessageFile> find_here(const fs::path& base, const MessageFile& file);
    // relocate() and find_here() with the stamp of the file found, from one look at it
    // when it has not moved.
    std::optional<MessageFile> relocate_stamped(const MessageFile& file, FileStamp& stamp) const;
    static std::optional<MessageFile> find_here_stamped(const fs::path& base,
                                                        const MessageFile& file, FileStamp& stamp);
    mutable std::map<std::pair<fs::path, std::string>, std::string> replaced_by_;
    mutable std::map<std::pair<fs::path, std::string>, std::string> replaced_from_;
    // Where each message was last seen, by Maildir and unique name: finding a message
    // by its identity looks there first instead of reading the whole folder again.
    // Keyed by the folder's path as text: every listed file looks it up.
    mutable std::map<std::pair<std::string, std::string>, fs::path> last_seen_;
};

class Profile {
  public:
    // $TRIMLY_PROFILE, else $XDG_DATA_HOME/trimly/profile, else ~/.local/share/trimly/profile.
    static fs::path default_location();

    // Opens the profile, creating it with a default mailbox when the folder is new.
    explicit Profile(fs::path dir);
    const fs::path& dir() const { return dir_; }

    std::string setting(const std::string& key) const;  // the default when unset
    void set_setting(const std::string& key, const std::string& value);

    std::vector<std::unique_ptr<MailStore>>& stores() { return stores_; }
    MailStore& default_store();
    // The default store among the profile's own (never a store adopted from a server):
    // where sent mail is filed first, so that sending never waits for a server.
    MailStore& local_default_store();
    MailStore* find_store(const std::string& id);
    MailStore& add_store(StoreKind kind, const std::string& display_name);
    // Takes a store opened by other means (a mailbox on a server) among the profile's.
    // `make_default`: it is the default mailbox while it is open.
    MailStore& adopt_store(std::unique_ptr<MailStore> store, bool make_default = false);
    // A store over an existing Maildir tree (Maildir++ or nested) that a mail program
    // writes; nothing is written into the tree. HostError when it is not a Maildir tree,
    // is already a store, or lies inside the profile.
    MailStore& add_tree_store(const fs::path& tree, const std::string& display_name, StoreKind kind,
                              bool make_default);
    // Makes the store the default mailbox (the one whose Inbox the add-in uses).
    void make_default(MailStore& store);

    // Appends a line to host.log.
    void log(const std::string& line);
    // Notes a message file that cannot be read: in problems() once per session, in
    // host.log once per file until the file changes.
    void report_unreadable(const fs::path& file, const std::string& why);
    const std::vector<std::string>& problems() const { return problems_; }
    // Notes a problem of this session for the person (a store that did not open), in
    // problems() and host.log.
    void report_problem(const std::string& line);
    // Seals the links this host makes (<profile>/link.key).
    LinkSeal& link_seal() { return link_seal_; }
    // The replacements under way and the folders' locks.
    ReplacementJournal& replacements() { return replacements_; }

  private:
    // A new, numbered store folder: stores/NN-KIND.
    fs::path new_store_dir(StoreKind kind) const;
    static IniMap new_store_ini(StoreKind kind, const std::string& display_name);
    fs::path dir_;
    IniMap settings_;
    std::vector<std::unique_ptr<MailStore>> stores_;
    MailStore* adopted_default_ = nullptr;
    std::vector<std::string> problems_;
    UnreadableLog unreadable_{dir_ / "unreadable.list"};
    LinkSeal link_seal_{dir_ / "link.key"};
    ReplacementJournal replacements_{dir_};
};

// A unique Maildir name: "<sec>.M<usec>P<pid>Q<n>.<host>".
std::string maildir_unique();
// This machine's name as Maildir names carry it ('/' and ':' made '_').
std::string maildir_host();

// Folder names in directory names: '/', '%', a leading '.' and the Maildir names
// cur/new/tmp are percent-coded.
std::string encode_folder_name(const std::string& name);
std::string decode_folder_name(const std::string& dir_name);

// The default folders of a mailbox the host makes, with their container classes.
struct DefaultFolder {
    const char* name;
    int type;
    const char* container_class;
};
std::span<const DefaultFolder> mailbox_default_folders();

// cur/, new/ and tmp/ in dir (made as needed).
void make_maildir(const fs::path& dir);

StoreKind store_kind_from(const std::string& name);  // "personal" -> Personal; else Mailbox
std::string store_kind_name(StoreKind kind);

}  // namespace mailhost
