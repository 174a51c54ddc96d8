#pragma once
// What CDO's objects share inside the host: the errors they raise, what a Fields
// collection reads, a message as a session holds it, and the maker of each object.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/model/object_model.h"
#include "platform/mailapi/cdo.h"

namespace mailhost {

namespace cdo = trimly::host::cdo;

[[noreturn]] void cdo_not_found();
[[noreturn]] void cdo_not_logged_on();
[[noreturn]] void cdo_bad_parameter();

// What a Fields collection reads: tagged properties of its object, and named ones
// when the object is a message.
class FieldSource {
  public:
    virtual ~FieldSource() = default;
    virtual platform::Variant tag(long tag) = 0;  // raises not found
    virtual MessageData* named() { return nullptr; }
};

// One stored (or new) message as CDO holds it: changes are kept until Update.
struct MessageState : FieldSource {
    std::shared_ptr<ApplicationImpl> app;
    MailStore* store = nullptr;
    FolderNode* folder = nullptr;
    bool hidden = false;
    std::optional<MessageFile> file;
    FileStamp stamp;          // the file's content as it was read
    std::string saved_state;  // the message as stored, to write only what changed
    MessageData data;
    bool deleted = false;
    // The object model's item of the same read, kept while this is held.
    std::shared_ptr<ItemImpl> item;

    platform::Variant tag(long t) override {
        switch (t) {
            case cdo::PR_MESSAGE_CLASS:
                return platform::Variant(data.message_class());
            case cdo::PR_SUBJECT:
                return platform::Variant(data.header("Subject"));
            case cdo::PR_HASATTACH:
                return platform::Variant(!data.attachments.empty());
            case cdo::PR_SECURITY_FLAGS:
                return platform::Variant(static_cast<std::int32_t>(data.security));
            default:
                cdo_not_found();
        }
    }
    MessageData* named() override { return &data; }
};

// The conditions of a Messages collection's filter.
struct FilterState : FieldSource {
    std::string type;
    std::vector<std::pair<long, platform::Variant>> conditions;
    platform::Variant tag(long) override { cdo_not_found(); }
    // `m` is a message's state or what a cheaper read of it gives.
    bool passes(FieldSource& m) const;
    // Whether a message's attachments are all it looks at.
    bool attachments_only() const;
};

std::shared_ptr<cdo::Fields> make_fields(std::shared_ptr<FieldSource> src);
std::shared_ptr<cdo::MessageFilter> make_message_filter(std::shared_ptr<FilterState> filter);

// A fresh key for an attachment a session hands out.
std::uint64_t next_attachment_key();
std::shared_ptr<cdo::Attachments> make_cdo_attachments(std::shared_ptr<MessageState> msg);

// A stored message, or null when it cannot be read (reported in the profile's log).
// `stamp` is the file's, taken before the read: a change in between then shows at Update.
std::shared_ptr<MessageState> read_message(const std::shared_ptr<ApplicationImpl>& app,
                                           MailStore* store, FolderNode* folder,
                                           const MessageFile& file, const FileStamp& stamp);
// The same for a message listed earlier, found again where it is now.
std::shared_ptr<MessageState> load_message(const std::shared_ptr<ApplicationImpl>& app,
                                           MailStore* store, FolderNode* folder,
                                           const MessageFile& file);
std::shared_ptr<cdo::Message> make_cdo_message(std::shared_ptr<MessageState> state);
std::shared_ptr<cdo::Messages> make_cdo_messages(std::shared_ptr<ApplicationImpl> app,
                                                 MailStore* store, FolderNode* folder, bool hidden);

std::shared_ptr<cdo::Folder> make_cdo_folder(std::shared_ptr<ApplicationImpl> app, MailStore* store,
                                             FolderNode* node);
std::shared_ptr<cdo::InfoStore> make_info_store(std::shared_ptr<ApplicationImpl> app,
                                                MailStore* store);

}  // namespace mailhost
