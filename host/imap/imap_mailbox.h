#pragma once
// A mailbox on an IMAP server as the host sees a store: its folders (LIST with SPECIAL-USE,
// counts from STATUS), the listing of a folder from ENVELOPE and BODYSTRUCTURE without any
// body, a message's body fetched into a spool file when it is opened, and a message
// replaced by APPEND, then UID STORE \Deleted and UID EXPUNGE of its old UID only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/imap/imap_account.h"
#include "host/imap/imap_connection.h"
#include "host/imap/password.h"
#include "platform/base/posix.h"

namespace mailhost::imap {

struct Folder {
    std::string mailbox;  // the server's name (modified UTF-7), as commands take it
    std::string name;     // the last part of the name, decoded
    std::string path;     // the whole name decoded, parts joined by the delimiter
    char delimiter = 0;   // 0: the server has no hierarchy
    int depth = 0;
    bool selectable = true;
    // GetDefaultFolder's number: Inbox 6, Sent Items 5, Drafts 16, Deleted Items 3; 0 others.
    int default_type = 0;
    bool junk = false;
    std::uint64_t messages = 0, unseen = 0;
};

struct AttachmentSummary {
    std::string name;
    std::uint64_t size = 0;     // the decoded size the part's transfer size gives
    const char* kind = "file";  // "file", "link" or "item", as the host's listing shows
};

struct MessageSummary {
    std::uint32_t uid = 0;
    std::string subject, from, sent_date;
    std::string internal_date;  // "17-Jul-1996 02:44:25 -0700"
    std::vector<std::string> flags;
    std::uint64_t size = 0;
    std::string message_class = "IPM.Note";
    std::vector<AttachmentSummary> attachments;
};

struct FolderState {
    std::string mailbox;
    std::uint32_t uidvalidity = 0, uidnext = 0, exists = 0;
};

// What a replacement left behind after a kill, found again by the header every appended
// copy carries (X-Trimly-Replaces: <uidvalidity>.<old uid>).
inline constexpr const char* kReplacesHeader = "X-Trimly-Replaces";

class Mailbox {
  public:
    // Connects and logs in as the account's user, or as `login_user` (a master-user login
    // "user*master") with the master's password.
    Mailbox(const Account& account, const Secret& password, const std::string& login_user = {});
    ~Mailbox();
    const Account& account() const { return account_; }
    Connection& connection() { return *connection_; }

    // Every folder, the Inbox first, parents before children; counts when asked (STATUS,
    // all sent at once).
    std::vector<Folder> folders(bool with_counts = true);
    // Makes a folder; nothing when it is there already.
    void create(const std::string& mailbox);

    FolderState select(const std::string& mailbox);
    // The messages of a folder in UID order, from one ranged FETCH without bodies.
    std::vector<MessageSummary> list(const std::string& mailbox);
    FolderState listed_state() const { return selected_; }

    // The whole messages of `uids` (in the selected folder), fetched by ranged commands
    // sent one after another without waiting; each arrives in an unnamed file of
    // `spool_dir` handed to `take` (its UID, the file read from its start). UIDs the server
    // no longer has are not handed over.
    void fetch(const std::vector<std::uint32_t>& uids, const std::filesystem::path& spool_dir,
               const std::function<void(std::uint32_t, platform::posix::Fd)>& take);

    // Appends `prefix` (header lines) and the message in `fd` (its first `size` bytes) with
    // those flags and that received date; the new copy's UID from APPENDUID. HostError when
    // the server has no UIDPLUS.
    std::uint32_t append(const std::string& mailbox, int fd, std::uint64_t size,
                         const std::vector<std::string>& flags, const std::string& internal_date,
                         std::uint32_t* uidvalidity = nullptr, std::string_view prefix = {});
    // Marks one message \Deleted; its flags before, or nullopt when the folder no longer
    // holds it. In the selected folder.
    std::optional<std::vector<std::string>> mark_deleted(std::uint32_t uid);
    // mark_deleted and UID EXPUNGE of that UID alone, sent together: one round trip.
    std::optional<std::vector<std::string>> remove_uid(std::uint32_t uid);
    // Sets a message's flags to exactly these.
    void set_flags(std::uint32_t uid, const std::vector<std::string>& flags);
    // Adds these to a message's flags, keeping those other clients set. In the selected
    // folder.
    void add_flags(std::uint32_t uid, const std::vector<std::string>& flags);
    // Marks one message \Deleted and expunges that UID alone (never a plain EXPUNGE, which
    // would remove every message another client marked). In the selected folder.
    void expunge_uid(std::uint32_t uid);
    // The UIDs in the selected folder whose header `name` holds `value`.
    std::vector<std::uint32_t> search_header(const std::string& name, const std::string& value);
    // Whether the selected folder still holds this UID.
    bool has_uid(std::uint32_t uid);

    void logout() noexcept { connection_->logout(); }

    // What this connection fetched of message bodies: its ranged commands and the
    // messages they brought.
    struct BodyCounts {
        std::uint64_t commands = 0, messages = 0;
    };
    const BodyCounts& body_counts() const { return body_counts_; }

  private:
    std::optional<std::vector<std::string>> mark_and_maybe_expunge(std::uint32_t uid, bool expunge);
    Account account_;
    std::unique_ptr<Connection> connection_;
    FolderState selected_;
    BodyCounts body_counts_;
};

// Flags as APPEND takes them again: \Recent is the server's own and is left out.
std::string flag_list(const std::vector<std::string>& flags);

}  // namespace mailhost::imap
