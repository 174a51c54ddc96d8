#pragma once
// A mailbox on an IMAP server as one of the profile's stores, so that the object model
// (and the add-in's folder runs, removal and statistics) works on server mail: folders
// from LIST, a folder's messages from its listing (ENVELOPE, BODYSTRUCTURE), each body
// fetched when the message is opened, by ranges read ahead, into a spool below
// <profile>/imap/NN/spool (a cache, never the message's home), a
// changed message replaced on the server under the journal, never written locally.
// Hidden (folder-associated) messages, which IMAP has no place for, stay in the spool's
// .hidden Maildirs of the profile.
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/imap/imap_mailbox.h"
#include "host/imap/imap_profile.h"
#include "host/imap/imap_replace.h"
#include "host/store/store.h"

namespace mailhost::imap {

class ImapStore : public MailStore {
  public:
    // Connects and logs in (as `login_user` when given, a master-user login), reads the
    // folders and settles what killed replacements of this store left.
    ImapStore(Profile& profile, const StoreEntry& entry, const Secret& password,
              const std::string& login_user = {});

    std::vector<MessageFile> list(const FolderNode& folder, bool hidden) const override;
    MessageFile add(const FolderNode& folder, bool hidden,
                    const platform::FileWriter& write) override;
    Replaced replace(const MessageFile& file, const FileStamp& read_as,
                     const platform::FileWriter& write) override;
    void remove(const MessageFile& file) override;
    // Read or not as the server has it (\Seen), whatever the spool's names say.
    bool is_unread(const MessageFile& file) const override;
    std::optional<MessageFile> mark_seen(const MessageFile& file) override;
    // A message's body is fetched when it is opened (found or relocated), not when its
    // folder is listed: with it, the next messages of the listing of its kind (with or
    // without attachments) that are not spooled yet, by one ranged command.
    std::optional<MessageFile> relocate(const MessageFile& file) const override;
    std::optional<MessageFile> find(const FolderNode& folder, bool hidden,
                                    const std::string& unique) const override;
    std::optional<::mailhost::MessageSummary> listed_summary(
        const MessageFile& file) const override;
    FolderNode& add_folder(FolderNode& parent, const std::string& name,
                           const std::string& container_class, int default_type = 0) override;

    Mailbox& mailbox() { return *box_; }

    struct Listed {
        std::string mailbox;
        bool selectable = true;
        FolderState state;
        std::map<std::uint32_t, MessageSummary> messages;
    };
    struct Opened;

  private:
    ImapStore(Profile& profile, const StoreEntry& entry, Opened&& opened);
    Listed* listed(const fs::path& dir) const;
    // The listed message a spool file stands for, or null.
    const MessageSummary* listed_message(const fs::path& dir, const std::string& unique) const;
    // Fetches `uid`'s body and those read ahead with it into the folder's spool.
    void fetch_bodies(const fs::path& dir, Listed& l, std::uint32_t uid) const;
    std::unique_ptr<Mailbox> box_;
    mutable std::map<fs::path, Listed> folders_;
    ReplaceJournal journal_;
};

// Opens every IMAP store of the profile among its stores; one that cannot be reached is
// left out with a line in host.log, the others open.
void open_imap_stores(Profile& profile);

}  // namespace mailhost::imap
