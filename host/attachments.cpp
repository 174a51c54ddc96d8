// An item's attachments as the object model shows them: by value, by reference (a
// link to a file), embedded items and OLE objects.
#include <filesystem>

#include "host/file_content.h"
#include "host/object_model.h"
#include "host/outgoing.h"
#include "host/text_util.h"
#include "platform/base/safe_file_name.h"

namespace mailhost {

using platform::HostError;
using platform::Variant;

namespace {

// Keeps only the last path component, so "/tmp/in/report.pdf" gives "report.pdf"; Add stores this
// as the attachment's file name.
std::string file_name_of(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

// The bytes of a link's file, only for a link this host made for this message.
std::string linked_file(ItemImpl& item, const AttachmentData& a) {
    // The seal is checked against both the item's Message-ID header and the exact link path, so a
    // changed path or a seal from another message fails and raises kPermissionDenied before the
    // file is opened.
    if (!item.app().profile().link_seal().verify(item.data().header("Message-ID"), a.link_path,
                                                 a.link_seal))
        throw HostError(platform::err::kPermissionDenied,
                        "The linked file of an attachment that came with a message is not read: " +
                            a.link_path);
    return read_all(a.link_path);
}

// Holds its item and a key, not a position, so it keeps naming the same attachment after others
// are inserted or deleted; every accessor finds the current position again through index().
class AttachmentImpl : public th::Attachment {
  public:
    AttachmentImpl(std::shared_ptr<ItemImpl> item, std::uint64_t key)
        : item_(std::move(item)), key_(key) {}
    // Returns the integer value of the AttachMethod enumerator as it is.
    int Type() const override { return static_cast<int>(data().method); }
    std::string FileName() const override {
        // An embedded item has no file name, so FileName calls not_supported for it.
        if (data().method == AttachMethod::Embedded) not_supported("FileName");
        // A name from mail is a name, never a path (the message keeps it as it came).
        return data().file_name.empty() ? std::string()
                                        : platform::safe_file_name(data().file_name);
    }
    std::string DisplayName() const override { return data().shown_name(); }
    void set_DisplayName(const std::string& v) override { data().display_name = v; }
    // The position is 1-based: the first attachment in the list gives 1.
    long Index() const override { return index() + 1; }
    void SaveAsFile(const std::string& path) override {
        const AttachmentData& a = data();
        // The argument is read before save_file_at is called, so a link that fails its seal check
        // throws before anything is written at path.
        if (a.method == AttachMethod::Link) {
            platform::save_file_at(path, linked_file(*item_, a));
        } else if (a.method == AttachMethod::Embedded && a.embedded &&
                   has_link_seals(*a.embedded)) {
            // A saved item is a file that can go anywhere: the seals stay here.
            const MessageData item = without_link_seals(*a.embedded);
            platform::save_file_at(path, [&](int fd) { write_message(item, fd); });
        } else {
            // By-value and OLE attachments, and embedded items that carry no seals, are written by
            // the attachment's own write_to.
            platform::save_file_at(path, [&](int fd) { a.write_to(fd); });
        }
    }
    platform::posix::Fd OpenContent() const override {
        const AttachmentData& a = data();
        // Only by-value and OLE attachments can have file content; links and embedded items give
        // an empty Fd.
        if (a.method != AttachMethod::ByValue && a.method != AttachMethod::Ole) return {};
        // The content is reopened only when the source is a FileContent; any other source also
        // gives an empty Fd.
        const auto* file = dynamic_cast<const FileContent*>(a.source().get());
        return file ? platform::posix::Fd(file->reopen()) : platform::posix::Fd();
    }
    // After the erase, this object and any other holding the same key throw MAPI_E_NOT_FOUND on
    // their next call.
    void Delete() override {
        auto& list = item_->data().attachments;
        list.erase(list.begin() + index());
    }

  private:
    // A linear search by key runs on every accessor call, so each call costs O(n) in the number of
    // attachments.
    long index() const {
        const auto& list = item_->data().attachments;
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i].key == key_) return static_cast<long>(i);
        throw HostError(th::MAPI_E_NOT_FOUND, "The attachment has been deleted.");
    }
    AttachmentData& data() const { return item_->data().attachments[static_cast<size_t>(index())]; }
    std::shared_ptr<ItemImpl> item_;
    std::uint64_t key_;
};

class AttachmentsImpl : public th::Attachments {
  public:
    explicit AttachmentsImpl(std::shared_ptr<ItemImpl> item) : item_(std::move(item)) {}
    long Count() const override { return static_cast<long>(item_->data().attachments.size()); }
    // The index is 1-based: with 3 attachments, 1 to 3 are valid, while 0 or 4 raise
    // DISP_E_EXCEPTION.
    std::shared_ptr<th::Attachment> Item(long index) override {
        auto& list = item_->data().attachments;
        if (index < 1 || index > static_cast<long>(list.size()))
            throw HostError(th::DISP_E_EXCEPTION, "Array index out of bounds.");
        AttachmentData& a = list[static_cast<size_t>(index - 1)];
        // A key of zero means none has been given yet; one is given on first access so the
        // returned object can find this entry again.
        if (!a.key) a.key = item_->new_key();
        return std::make_shared<AttachmentImpl>(item_, a.key);
    }
    std::shared_ptr<th::Attachment> Add(const std::string& source, int type, long position,
                                        const std::string& display_name) override {
        AttachmentData a;
        a.key = item_->new_key();
        a.file_name = file_name_of(source);
        a.display_name = display_name;
        // Passing ec makes is_regular_file return false instead of throwing, so a missing path and
        // a directory both end in kFileNotFound.
        std::error_code ec;
        if (!std::filesystem::is_regular_file(source, ec))
            throw HostError(platform::err::kFileNotFound,
                            "Cannot find this file. Verify the path and file name are correct.");
        switch (type) {
            case th::olByValue:
            case th::olOLE:
                // The two types share the spool copy and the guessed MIME type; they differ only
                // in the method stored.
                a.method = type == th::olOLE ? AttachMethod::Ole : AttachMethod::ByValue;
                // Kept in a spool file: a large attachment never sits whole in memory.
                a.set_source(FileContent::copy_of(source, item_->app().profile().dir() / "spool"));
                a.mime_type = guess_mime_type(a.file_name);
                break;
            case th::olByReference:
                a.method = AttachMethod::Link;
                // The seal covers this absolute string, and linked_file later checks it against
                // that same text, so a relative source is fixed to one path here.
                a.link_path = std::filesystem::absolute(source).string();
                a.link_seal = item_->app().profile().link_seal().seal(
                    sealable_identity(item_->data()), a.link_path);
                break;
            case th::olEmbeddeditem: {
                a.method = AttachMethod::Embedded;
                try {
                    // A ParseError becomes kInvalidProcedureCall, with the parser's message added
                    // after "Not an item: ".
                    a.embedded = std::make_shared<MessageData>(parse_message(read_all(source)));
                } catch (const ParseError& e) {
                    throw HostError(platform::err::kInvalidProcedureCall,
                                    std::string("Not an item: ") + e.what());
                }
                // An empty display name falls back to the embedded item's Subject header.
                if (a.display_name.empty()) a.display_name = a.embedded->header("Subject");
                break;
            }
            default:
                throw HostError(platform::err::kInvalidProcedureCall,
                                "Invalid procedure call or argument");
        }
        auto& list = item_->data().attachments;
        // A position from 1 to size inserts before that entry; any other value, such as 0 or a
        // negative number, appends. With 2 attachments, 1 puts the new one first, while 3 or 0
        // puts it last.
        const size_t at = position >= 1 && position <= static_cast<long>(list.size())
                              ? static_cast<size_t>(position - 1)
                              : list.size();
        list.insert(list.begin() + static_cast<long>(at), std::move(a));
        // The key is read back from list[at] because a has been moved into the list.
        return std::make_shared<AttachmentImpl>(item_, list[at].key);
    }

  private:
    std::shared_ptr<ItemImpl> item_;
};

}  // namespace

std::shared_ptr<th::Attachments> make_attachments(std::shared_ptr<ItemImpl> item) {
    return std::make_shared<AttachmentsImpl>(std::move(item));
}

}  // namespace mailhost
