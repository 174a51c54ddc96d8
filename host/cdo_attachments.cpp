// CDO attachments of a message: listing, adding, writing to a file and deleting.
#include <filesystem>

#include "host/cdo_objects.h"
#include "host/text_util.h"
#include "platform/base/resume.h"
#include "platform/base/safe_file_name.h"

namespace mailhost {

using platform::HostError;
using platform::Variant;

namespace {

// The return after the switch covers values outside the four enumerators, which are reported as
// file data.
int cdo_type(AttachMethod m) {
    switch (m) {
        case AttachMethod::ByValue:
            return cdo::CdoFileData;
        case AttachMethod::Link:
            return cdo::CdoFileLink;
        case AttachMethod::Ole:
            return cdo::CdoOLE;
        case AttachMethod::Embedded:
            return cdo::CdoEmbeddedMessage;
    }
    return cdo::CdoFileData;
}

// Holds the owning message state and the attachment's key rather than a reference, so it stays
// valid when the attachment list grows, shrinks or is reordered.
struct AttachmentSource : FieldSource {
    std::shared_ptr<MessageState> msg;
    std::uint64_t key;
    // Looks the attachment up by key on every access; once it has been removed from the message,
    // every call through this source raises the object-deleted error.
    AttachmentData& att() {
        for (auto& a : msg->data.attachments)
            if (a.key == key) return a;
        throw HostError(cdo::CdoE_NOT_FOUND,
                        "[Collaboration Data Objects - [MAPI_E_OBJECT_DELETED(80040102)]]");
    }
    Variant tag(long t) override {
        AttachmentData& a = att();
        switch (t) {
            case cdo::PR_ATTACH_CONTENT_ID:
                // An empty content id counts as a missing property, not as an empty string.
                if (a.content_id.empty()) cdo_not_found();
                return Variant(a.content_id);
            case cdo::PR_ATTACH_SIZE:
                // The size is narrowed to 32 bits for the variant.
                return Variant(static_cast<std::int32_t>(a.size()));
            case cdo::PR_ATTACH_FILENAME:
                // A non-empty name passes through safe_file_name before it is returned; an empty
                // name stays empty.
                return Variant(a.file_name.empty() ? std::string()
                                                   : platform::safe_file_name(a.file_name));
            case cdo::PR_ATTACH_MIME_TAG:
                return Variant(a.mime_type);
            case cdo::PR_DISPLAY_NAME:
                return Variant(a.shown_name());
            default:
                cdo_not_found();
        }
    }
};

class CdoAttachmentImpl : public cdo::Attachment {
  public:
    explicit CdoAttachmentImpl(std::shared_ptr<AttachmentSource> src) : src_(std::move(src)) {}
    int Type() const override { return cdo_type(src_->att().method); }
    std::string Name() const override { return src_->att().shown_name(); }
    std::shared_ptr<cdo::Fields> Fields() override { return make_fields(src_); }
    void WriteToFile(const std::string& path) override {
        AttachmentData& a = src_->att();
        // Only by-value and OLE attachments carry bytes to write; link and embedded attachments
        // raise invalid parameter.
        if (a.method != AttachMethod::ByValue && a.method != AttachMethod::Ole) cdo_bad_parameter();
        // A truthy result from platform::step is taken as a failed save and becomes call-failed,
        // with the target path appended to the message.
        if (auto failed = platform::step([&] { platform::save_file_at(path, a.content()); }))
            throw HostError(
                cdo::CdoE_CALL_FAILED,
                "[Collaboration Data Objects - [MAPI_E_CALL_FAILED(80004005)]] " + path);
    }
    void Delete() override {
        auto& list = src_->msg->data.attachments;
        const std::uint64_t key = src_->key;
        // Looking the attachment up first makes deleting one that is already gone raise
        // object-deleted instead of quietly erasing nothing.
        src_->att();
        std::erase_if(list, [key](const AttachmentData& a) { return a.key == key; });
    }

  private:
    std::shared_ptr<AttachmentSource> src_;
};

class CdoAttachmentsImpl : public cdo::Attachments {
  public:
    explicit CdoAttachmentsImpl(std::shared_ptr<MessageState> msg) : msg_(std::move(msg)) {}
    long Count() const override { return static_cast<long>(msg_->data.attachments.size()); }
    std::shared_ptr<cdo::Attachment> Item(long index) override {
        auto& list = msg_->data.attachments;
        // The index is 1-based: with three attachments 1 to 3 are valid, and 0 or 4 raise invalid
        // parameter.
        if (index < 1 || index > static_cast<long>(list.size())) cdo_bad_parameter();
        AttachmentData& a = list[static_cast<size_t>(index - 1)];
        // A key of zero means none has been assigned yet; one is assigned here so the source can
        // find this attachment again.
        if (!a.key) a.key = next_attachment_key();
        auto src = std::make_shared<AttachmentSource>();
        src->msg = msg_;
        src->key = a.key;
        return std::make_shared<CdoAttachmentImpl>(src);
    }
    std::shared_ptr<cdo::Attachment> Add(const std::string& name, int type,
                                         const std::string& source) override {
        AttachmentData a;
        a.key = next_attachment_key();
        // With no name, the last part of the source path is used, so source "/tmp/a/report.pdf"
        // gives "report.pdf".
        a.file_name = name.empty() ? std::filesystem::path(source).filename().string() : name;
        switch (type) {
            case cdo::CdoFileData:
            case cdo::CdoOLE:
                a.method = type == cdo::CdoOLE ? AttachMethod::Ole : AttachMethod::ByValue;
                a.set_content(read_all(source));
                a.mime_type = guess_mime_type(a.file_name);
                break;
            case cdo::CdoFileLink:
                a.method = AttachMethod::Link;
                // A link stores the absolute source path and a seal over the message identity and
                // that path; no bytes are read from the source.
                a.link_path = std::filesystem::absolute(source).string();
                a.link_seal = msg_->app->profile().link_seal().seal(sealable_identity(msg_->data),
                                                                    a.link_path);
                break;
            default:
                cdo_bad_parameter();
        }
        msg_->data.attachments.push_back(std::move(a));
        // The new attachment is last in the list, so Item(Count()) wraps it and gives it a source.
        return Item(Count());
    }

  private:
    std::shared_ptr<MessageState> msg_;
};

}  // namespace

// A process-wide counter whose first key is 1, so zero can stand for "no key yet" and keys never
// repeat within the process.
std::uint64_t next_attachment_key() {
    static std::uint64_t k = 0;
    return ++k;
}

std::shared_ptr<cdo::Attachments> make_cdo_attachments(std::shared_ptr<MessageState> msg) {
    return std::make_shared<CdoAttachmentsImpl>(std::move(msg));
}

}  // namespace mailhost
