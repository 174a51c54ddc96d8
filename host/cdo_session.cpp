#include "host/cdo_session.h"

#include <filesystem>
#include <fstream>

#include "addin/core/host/cdo.h"
#include "host/object_model.h"
#include "host/text_util.h"

namespace mailhost {

namespace cdo = trimly::host::cdo;
using platform::HostError;
using platform::Variant;

namespace {

// A weak pointer, so it does not keep the host alive; running_application yields null once the
// host object is gone.
std::weak_ptr<ApplicationImpl>& running() {
    static std::weak_ptr<ApplicationImpl> app;
    return app;
}

// These three helpers throw the CDO error their names describe; being noreturn, they can end
// value-returning functions without a return statement.
[[noreturn]] void not_found() {
    throw HostError(cdo::CdoE_NOT_FOUND,
                    "[Collaboration Data Objects - [MAPI_E_NOT_FOUND(8004010F)]]");
}
[[noreturn]] void not_logged_on() {
    throw HostError(cdo::CdoE_NOT_LOGGED_ON,
                    "[Collaboration Data Objects - [E_NOT_LOGGED_ON(80040405)]]");
}
[[noreturn]] void bad_parameter() {
    throw HostError(cdo::CdoE_INVALID_PARAMETER,
                    "[Collaboration Data Objects - [E_INVALIDARG(80070057)]]");
}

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

// Used by Fields.Add: integer and long both become long, and any unrecognised class falls through
// to text, so such a value is stored as text.
Variant convert(const Variant& v, int value_class) {
    switch (value_class) {
        case cdo::vbInteger:
        case cdo::vbLong:
            return Variant(v.as_long());
        case cdo::vbBoolean:
            return Variant(v.as_bool());
        case cdo::vbDate:
            return Variant(v.as_date());
        default:
            return Variant(v.as_text());
    }
}

// What a Fields collection reads: tagged properties of its object, and named ones
// when the object is a message.
class FieldSource {
  public:
    virtual ~FieldSource() = default;
    virtual Variant tag(long tag) = 0;  // raises not found
    // Only a source backed by a message returns its data; every other source has no named
    // properties, so its Fields count zero.
    virtual MessageData* named() { return nullptr; }
};

// A field is either tagged (empty name, lookup by tag_) or named (name plus property set, tag_
// zero). Its value is looked up again on every access, so it reflects later changes and raises not
// found once the property is gone.
class FieldImpl : public cdo::Field {
  public:
    FieldImpl(std::shared_ptr<FieldSource> src, long tag, std::string name, std::string propset)
        : src_(std::move(src)), tag_(tag), name_(std::move(name)), propset_(std::move(propset)) {}
    std::string Name() const override { return name_; }
    long ID() const override { return tag_; }
    Variant Value() const override {
        if (name_.empty()) return src_->tag(tag_);
        return prop().value;
    }
    void set_Value(const Variant& v) override {
        // Tagged properties are read-only through a field; writing one raises call-failed with an
        // access-denied text.
        if (name_.empty())
            throw HostError(cdo::CdoE_CALL_FAILED,
                            "[Collaboration Data Objects - [E_ACCESSDENIED(80070005)]]");
        NamedProperty& p = prop();
        // An empty value is stored as given; otherwise a property that currently holds a long
        // converts the new value with as_long, and any other property takes the value unchanged.
        p.value =
            v.is_empty() ? v : (p.value.kind() == Variant::Kind::Long ? Variant(v.as_long()) : v);
    }

  private:
    // Searched by both name and property set; a source without message data, or a property that no
    // longer exists, raises not found.
    NamedProperty& prop() const {
        MessageData* m = src_->named();
        NamedProperty* p = m ? m->find_named(name_, propset_) : nullptr;
        if (!p) not_found();
        return *p;
    }
    std::shared_ptr<FieldSource> src_;
    long tag_;
    std::string name_;
    std::string propset_;
};

class FieldsImpl : public cdo::Fields {
  public:
    explicit FieldsImpl(std::shared_ptr<FieldSource> src) : src_(std::move(src)) {}
    // Counts only named properties; tagged properties are reached by tag through Item(long), never
    // by position.
    long Count() const override {
        MessageData* m = src_->named();
        return m ? static_cast<long>(m->named.size()) : 0;
    }
    std::shared_ptr<cdo::Field> Item(long index_or_tag) override {
        // A value from 1 to Count is a 1-based position among the named properties, and anything
        // else is treated as a tag. With three named properties, 2 returns the second one, while 4
        // is checked as a tag against the source.
        if (index_or_tag >= 1 && index_or_tag <= Count()) {
            const NamedProperty& p = src_->named()->named[static_cast<size_t>(index_or_tag - 1)];
            return std::make_shared<FieldImpl>(src_, 0, p.name, p.propset);
        }
        src_->tag(index_or_tag);  // raises when the object has no such property
        return std::make_shared<FieldImpl>(src_, index_or_tag, "", "");
    }
    // The name is matched case-insensitively, and the first match wins whatever its property set.
    std::shared_ptr<cdo::Field> Item(const std::string& name) override {
        MessageData* m = src_->named();
        if (!m) not_found();
        for (const NamedProperty& p : m->named)
            if (iequals(p.name, name))
                return std::make_shared<FieldImpl>(src_, 0, p.name, p.propset);
        not_found();
    }
    std::shared_ptr<cdo::Field> Add(const std::string& name, int value_class, const Variant& value,
                                    const std::string& propset_id) override {
        MessageData* m = src_->named();
        if (!m || name.empty()) bad_parameter();
        // An empty property set id means kPublicStrings.
        const std::string ps = propset_id.empty() ? kPublicStrings : propset_id;
        Variant v = convert(value, value_class);
        // Adding a name that already exists in the same set overwrites its value instead of adding
        // a duplicate.
        if (NamedProperty* p = m->find_named(name, ps)) {
            p->value = v;
        } else {
            m->named.push_back({ps, name, v});
        }
        return std::make_shared<FieldImpl>(src_, 0, name, ps);
    }
    // Tagged properties cannot be added to an object's fields; this always raises invalid
    // parameter.
    std::shared_ptr<cdo::Field> Add(long, const Variant&) override { bad_parameter(); }

  private:
    std::shared_ptr<FieldSource> src_;
};

// ---- messages ----

// One stored (or new) message as CDO holds it: changes are kept until Update.
struct MessageState : FieldSource {
    std::shared_ptr<ApplicationImpl> app;
    MailStore* store = nullptr;
    FolderNode* folder = nullptr;
    bool hidden = false;
    // Empty until the message is stored; filled by load_message or by the first Update.
    std::optional<MessageFile> file;
    MessageData data;
    // Set by Delete. Afterwards Update or Delete through any wrapper of this state raises not
    // found, and message collections skip it.
    bool deleted = false;

    // PR_HASATTACH is derived from the attachment list rather than stored; any tag not listed
    // raises not found.
    Variant tag(long t) override {
        switch (t) {
            case cdo::PR_MESSAGE_CLASS:
                return Variant(data.message_class());
            case cdo::PR_SUBJECT:
                return Variant(data.header("Subject"));
            case cdo::PR_HASATTACH:
                return Variant(!data.attachments.empty());
            case cdo::PR_SECURITY_FLAGS:
                return Variant(static_cast<std::int32_t>(data.security));
            default:
                not_found();
        }
    }
    MessageData* named() override { return &data; }
};

class AttachmentImpl;

struct AttachmentSource : FieldSource {
    std::shared_ptr<MessageState> msg;
    std::uint64_t key;
    // Looks the attachment up by key on every access, so once it is deleted every call raises
    // object-deleted.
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
                if (a.content_id.empty()) not_found();
                return Variant(a.content_id);
            case cdo::PR_ATTACH_SIZE:
                return Variant(static_cast<std::int32_t>(a.size()));
            case cdo::PR_ATTACH_FILENAME:
                return Variant(a.file_name);
            case cdo::PR_ATTACH_MIME_TAG:
                return Variant(a.mime_type);
            case cdo::PR_DISPLAY_NAME:
                return Variant(a.shown_name());
            default:
                not_found();
        }
    }
};

class CdoAttachmentImpl : public cdo::Attachment {
  public:
    explicit CdoAttachmentImpl(std::shared_ptr<AttachmentSource> src) : src_(std::move(src)) {}
    int Type() const override { return cdo_type(src_->att().method); }
    std::string Name() const override { return src_->att().shown_name(); }
    std::shared_ptr<cdo::Fields> Fields() override { return std::make_shared<FieldsImpl>(src_); }
    // The stream is checked only after close, so a failure to open, write or flush all end as
    // call-failed with the path appended; an existing file is truncated first.
    void WriteToFile(const std::string& path) override {
        AttachmentData& a = src_->att();
        if (a.method != AttachMethod::ByValue && a.method != AttachMethod::Ole) bad_parameter();
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        const std::string& bytes = a.content();
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out)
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

// A process-wide counter starting at 1, so a zero key means none has been assigned yet.
std::uint64_t next_key() {
    static std::uint64_t k = 0;
    return ++k;
}

class CdoAttachmentsImpl : public cdo::Attachments {
  public:
    explicit CdoAttachmentsImpl(std::shared_ptr<MessageState> msg) : msg_(std::move(msg)) {}
    long Count() const override { return static_cast<long>(msg_->data.attachments.size()); }
    std::shared_ptr<cdo::Attachment> Item(long index) override {
        auto& list = msg_->data.attachments;
        // The index is 1-based: with two attachments only 1 and 2 are valid.
        if (index < 1 || index > static_cast<long>(list.size())) bad_parameter();
        AttachmentData& a = list[static_cast<size_t>(index - 1)];
        if (!a.key) a.key = next_key();
        auto src = std::make_shared<AttachmentSource>();
        src->msg = msg_;
        src->key = a.key;
        return std::make_shared<CdoAttachmentImpl>(src);
    }
    std::shared_ptr<cdo::Attachment> Add(const std::string& name, int type,
                                         const std::string& source) override {
        AttachmentData a;
        a.key = next_key();
        // With no name, the last part of the source path is used: "/tmp/a/report.pdf" gives
        // "report.pdf".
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
                // A link stores only the absolute source path; no bytes are read.
                a.link_path = std::filesystem::absolute(source).string();
                break;
            default:
                bad_parameter();
        }
        msg_->data.attachments.push_back(std::move(a));
        // The new attachment is last in the list, so Item(Count()) wraps it.
        return Item(Count());
    }

  private:
    std::shared_ptr<MessageState> msg_;
};

class CdoMessageImpl : public cdo::Message {
  public:
    explicit CdoMessageImpl(std::shared_ptr<MessageState> s) : s_(std::move(s)) {}
    std::string ID() const override {
        return s_->file ? s_->store->entry_id(*s_->folder, *s_->file) : std::string();
    }
    std::string StoreID() const override { return s_->store->info().id; }
    std::string FolderID() const override { return s_->folder->id; }
    std::string Type() const override { return s_->data.message_class(); }
    void set_Type(const std::string& v) override { s_->data.set_field("message-class", v); }
    std::string Subject() const override { return s_->data.header("Subject"); }
    void set_Subject(const std::string& v) override { s_->data.set_header("Subject", v); }
    std::string Text() const override { return s_->data.body; }
    void set_Text(const std::string& v) override { s_->data.body = v; }
    std::shared_ptr<cdo::Attachments> Attachments() override {
        return std::make_shared<CdoAttachmentsImpl>(s_);
    }
    std::shared_ptr<cdo::Fields> Fields() override { return std::make_shared<FieldsImpl>(s_); }
    // The whole message is serialized on every call, changed or not; a message without a file gets
    // one from add, so the next Update replaces that file.
    void Update() override {
        if (s_->deleted) not_found();
        const std::string bytes = write_message(s_->data);
        if (s_->file) {
            s_->store->replace(*s_->file, bytes);
        } else {
            s_->file = s_->store->add(*s_->folder, s_->hidden, bytes);
        }
    }
    void Delete() override {
        if (s_->deleted) not_found();
        if (s_->file) s_->store->remove(*s_->file);
        s_->deleted = true;
    }

  private:
    std::shared_ptr<MessageState> s_;
};

// Keeps the file as listed; a parse or host error is reported as unreadable and yields null, so
// the caller skips the message.
std::shared_ptr<MessageState> load_message(const std::shared_ptr<ApplicationImpl>& app,
                                           MailStore* store, FolderNode* folder,
                                           const MessageFile& file) {
    auto s = std::make_shared<MessageState>();
    s->app = app;
    s->store = store;
    s->folder = folder;
    s->hidden = file.hidden;
    s->file = file;
    try {
        s->data = parse_message(read_all(file.path));
    } catch (const ParseError& e) {
        app->profile().report_unreadable(file.path, e.what());
        return nullptr;
    } catch (const HostError& e) {
        app->profile().report_unreadable(file.path, e.description);
        return nullptr;
    }
    // Fresh keys from the process-wide counter, unique across every message loaded.
    for (auto& a : s->data.attachments) a.key = next_key();
    return s;
}

// Filter criteria shared by a message collection and its filter objects: a message class and a
// list of tag conditions. Its tag() always raises not found.
struct FilterState : FieldSource {
    std::string type;
    std::vector<std::pair<long, Variant>> conditions;
    Variant tag(long) override { not_found(); }
};

// Fields here hold only tag conditions: name lookups and named Add raise errors, and Count reports
// how many conditions have been added.
class FilterFieldsImpl : public cdo::Fields {
  public:
    explicit FilterFieldsImpl(std::shared_ptr<FilterState> f) : f_(std::move(f)) {}
    long Count() const override { return static_cast<long>(f_->conditions.size()); }
    std::shared_ptr<cdo::Field> Item(long) override { not_found(); }
    std::shared_ptr<cdo::Field> Item(const std::string&) override { not_found(); }
    std::shared_ptr<cdo::Field> Add(const std::string&, int, const Variant&,
                                    const std::string&) override {
        bad_parameter();
    }
    std::shared_ptr<cdo::Field> Add(long tag, const Variant& value) override {
        // Only subject, message class and has-attachment can be filtered on. Conditions
        // accumulate, so adding the same tag twice keeps both and a message must satisfy each.
        if (tag != cdo::PR_HASATTACH && tag != cdo::PR_MESSAGE_CLASS && tag != cdo::PR_SUBJECT)
            bad_parameter();
        f_->conditions.emplace_back(tag, value);
        return nullptr;
    }

  private:
    std::shared_ptr<FilterState> f_;
};

class FilterImpl : public cdo::MessageFilter {
  public:
    explicit FilterImpl(std::shared_ptr<FilterState> f) : f_(std::move(f)) {}
    std::string Type() const override { return f_->type; }
    // The collection sharing this state sees the new type on its next query.
    void set_Type(const std::string& v) override { f_->type = v; }
    std::shared_ptr<cdo::Fields> Fields() override {
        return std::make_shared<FilterFieldsImpl>(f_);
    }

  private:
    std::shared_ptr<FilterState> f_;
};

class CdoMessagesImpl : public cdo::Messages {
  public:
    CdoMessagesImpl(std::shared_ptr<ApplicationImpl> app, MailStore* store, FolderNode* folder,
                    bool hidden)
        : app_(std::move(app)), store_(store), folder_(folder), hidden_(hidden) {}
    long Count() override { return static_cast<long>(passing().size()); }
    std::shared_ptr<cdo::Message> Item(long index) override {
        auto list = passing();
        if (index < 1 || index > static_cast<long>(list.size())) bad_parameter();
        return std::make_shared<CdoMessageImpl>(list[static_cast<size_t>(index - 1)]);
    }
    std::shared_ptr<cdo::Message> GetFirst() override {
        cursor_ = 0;
        return GetNext();
    }
    // The passing list is rebuilt on every call and indexed by the cursor, so deleting messages or
    // changing the filter between calls shifts which message comes next.
    std::shared_ptr<cdo::Message> GetNext() override {
        auto list = passing();
        if (cursor_ >= list.size()) return nullptr;
        return std::make_shared<CdoMessageImpl>(list[cursor_++]);
    }
    std::shared_ptr<cdo::MessageFilter> Filter() override {
        return std::make_shared<FilterImpl>(filter_);
    }
    std::shared_ptr<cdo::Message> Add(const std::string& subject, const std::string& text,
                                      const std::string& type) override {
        auto s = std::make_shared<MessageState>();
        s->app = app_;
        s->store = store_;
        s->folder = folder_;
        s->hidden = hidden_;
        if (!subject.empty()) s->data.set_header("Subject", subject);
        s->data.body = text;
        s->data.set_field("message-class", type.empty() ? std::string("IPM.Note") : type);
        return std::make_shared<CdoMessageImpl>(s);
    }

  private:
    // An empty filter type matches every class; otherwise the class must match case-insensitively.
    // Has-attachment compares as booleans and the other tags as case-insensitive text, so a
    // subject condition "hello" passes a message with subject "Hello".
    bool passes(const MessageState& m) const {
        if (!filter_->type.empty() && !iequals(m.data.message_class(), filter_->type)) return false;
        for (const auto& [tag, value] : filter_->conditions) {
            // MessageState::tag is non-const, but for the three filterable tags it only reads
            // data.
            Variant have = const_cast<MessageState&>(m).tag(tag);
            if (tag == cdo::PR_HASATTACH ? have.as_bool() != value.as_bool()
                                         : !iequals(have.as_text(), value.as_text()))
                return false;
        }
        return true;
    }
    // The folder is listed and parsed only on the first call; later calls filter the kept states
    // and return a fresh copy.
    std::vector<std::shared_ptr<MessageState>> passing() {
        if (!loaded_) {
            for (const MessageFile& f : store_->list(*folder_, hidden_))
                if (auto s = load_message(app_, store_, folder_, f)) all_.push_back(s);
            loaded_ = true;
        }
        std::vector<std::shared_ptr<MessageState>> out;
        for (auto& s : all_)
            if (!s->deleted && passes(*s)) out.push_back(s);
        return out;
    }
    std::shared_ptr<ApplicationImpl> app_;
    MailStore* store_;
    FolderNode* folder_;
    bool hidden_;
    bool loaded_ = false;
    size_t cursor_ = 0;
    std::vector<std::shared_ptr<MessageState>> all_;
    std::shared_ptr<FilterState> filter_ = std::make_shared<FilterState>();
};

struct FolderSource : FieldSource {
    MailStore* store;
    FolderNode* node;
    FolderSource(MailStore* s, FolderNode* n) : store(s), node(n) {}
    Variant tag(long t) override {
        switch (t) {
            case cdo::PR_CONTAINER_CLASS:
                // An empty container class counts as a missing property.
                if (node->container_class.empty()) not_found();
                return Variant(node->container_class);
            case cdo::PR_DISPLAY_NAME:
                return Variant(node->name);
            default:
                not_found();
        }
    }
};

class CdoFolderImpl;

class CdoFoldersImpl : public cdo::Folders {
  public:
    CdoFoldersImpl(std::shared_ptr<ApplicationImpl> app, MailStore* store, FolderNode* node)
        : app_(std::move(app)), store_(store), node_(node) {}
    // Counts direct child folders only; Item takes a 1-based index into the same list.
    long Count() override { return static_cast<long>(node_->children.size()); }
    std::shared_ptr<cdo::Folder> Item(long index) override;

  private:
    std::shared_ptr<ApplicationImpl> app_;
    MailStore* store_;
    FolderNode* node_;
};

// Messages and HiddenMessages build a fresh collection on each call, so two calls share neither
// loaded messages nor filters.
class CdoFolderImpl : public cdo::Folder {
  public:
    CdoFolderImpl(std::shared_ptr<ApplicationImpl> app, MailStore* store, FolderNode* node)
        : app_(std::move(app)), store_(store), node_(node) {}
    std::string ID() const override { return node_->id; }
    std::string StoreID() const override { return store_->info().id; }
    std::string Name() const override { return node_->name; }
    std::shared_ptr<cdo::Fields> Fields() override {
        // A new FolderSource is built per call; it reads the node directly, so the fields follow
        // later changes to the folder.
        return std::make_shared<FieldsImpl>(std::make_shared<FolderSource>(store_, node_));
    }
    std::shared_ptr<cdo::Messages> Messages() override {
        return std::make_shared<CdoMessagesImpl>(app_, store_, node_, false);
    }
    std::shared_ptr<cdo::Messages> HiddenMessages() override {
        return std::make_shared<CdoMessagesImpl>(app_, store_, node_, true);
    }
    std::shared_ptr<cdo::Folders> Folders() override {
        return std::make_shared<CdoFoldersImpl>(app_, store_, node_);
    }

  private:
    std::shared_ptr<ApplicationImpl> app_;
    MailStore* store_;
    FolderNode* node_;
};

std::shared_ptr<cdo::Folder> CdoFoldersImpl::Item(long index) {
    // 1-based: with two children, 0 and 3 raise invalid parameter.
    if (index < 1 || index > Count()) bad_parameter();
    return std::make_shared<CdoFolderImpl>(app_, store_,
                                           node_->children[static_cast<size_t>(index - 1)].get());
}

struct StoreSource : FieldSource {
    MailStore* store;
    explicit StoreSource(MailStore* s) : store(s) {}
    Variant tag(long t) override {
        switch (t) {
            case cdo::PR_STORE_SUPPORT_MASK:
                // The support mask is narrowed to 32 bits for the variant.
                return Variant(static_cast<std::int32_t>(store->info().support_mask));
            case cdo::PR_DISPLAY_NAME:
                return Variant(store->info().display_name);
            default:
                not_found();
        }
    }
};

class InfoStoreImpl : public cdo::InfoStore {
  public:
    InfoStoreImpl(std::shared_ptr<ApplicationImpl> app, MailStore* store)
        : app_(std::move(app)), store_(store) {}
    std::string ID() const override { return store_->info().id; }
    std::string Name() const override { return store_->info().display_name; }
    std::string ProviderName() const override { return store_->info().provider; }
    std::shared_ptr<cdo::Fields> Fields() override {
        return std::make_shared<FieldsImpl>(std::make_shared<StoreSource>(store_));
    }
    std::shared_ptr<cdo::Folder> RootFolder() override {
        // Wraps the store's root node; folders deeper down are reached through Folders and Item.
        return std::make_shared<CdoFolderImpl>(app_, store_, &store_->root());
    }

  private:
    std::shared_ptr<ApplicationImpl> app_;
    MailStore* store_;
};

// app_ is set by Logon and cleared by Logoff; every call that navigates into stores needs it
// through need().
class SessionImpl : public platform::com::Object, public cdo::Session {
  public:
    void* query_interface(std::string_view id) override {
        if (id == cdo::Session::kInterfaceId) return static_cast<cdo::Session*>(this);
        return nullptr;
    }
    // With no running host, or with a profile name while new_session is true, logon fails; the
    // password and dialog flag are ignored.
    void Logon(const std::string& profile_name, const std::string& /*password*/,
               bool /*show_dialog*/, bool new_session) override {
        auto app = running_application();
        // Only the session of the running host is there to attach to; this host keeps
        // no profiles of its own for CDO to open.
        if (!app || (!profile_name.empty() && new_session))
            throw HostError(cdo::CdoE_LOGON_FAILED,
                            "[Collaboration Data Objects - [MAPI_E_LOGON_FAILED(80040111)]]");
        app_ = app;
    }
    void Logoff() override { app_.reset(); }
    std::string Version() const override {
        // Works without logon: it uses the attached host, then the running host, and with neither
        // returns a fixed string.
        auto app = app_ ? app_ : running_application();
        return app ? app->profile().setting("cdo-version") : std::string("1.21");
    }
    std::shared_ptr<cdo::Folder> Inbox() override {
        auto app = need();
        MailStore& store = app->profile().default_store();
        FolderNode* inbox = store.default_folder(6);
        if (!inbox) not_found();
        return std::make_shared<CdoFolderImpl>(app, &store, inbox);
    }
    std::shared_ptr<cdo::Folder> GetFolder(const std::string& folder_id,
                                           const std::string& store_id) override {
        auto app = need();
        // Stores are searched in profile order, all of them when store_id is empty; the first
        // store that holds the folder wins.
        for (auto& s : app->profile().stores()) {
            if (!store_id.empty() && !iequals(s->info().id, store_id)) continue;
            if (FolderNode* n = s->find_folder(folder_id))
                return std::make_shared<CdoFolderImpl>(app, s.get(), n);
        }
        not_found();
    }
    std::shared_ptr<cdo::Message> GetMessage(const std::string& message_id,
                                             const std::string& store_id) override {
        auto app = need();
        for (auto& s : app->profile().stores()) {
            if (!store_id.empty() && !iequals(s->info().id, store_id)) continue;
            // A store that cannot parse the id is skipped, and a message that is found but
            // unreadable also moves the search on to the next store.
            auto loc = s->parse_entry_id(message_id);
            if (!loc) continue;
            if (auto file = s->find(*loc->folder, loc->hidden, loc->unique))
                if (auto state = load_message(app, s.get(), loc->folder, *file))
                    return std::make_shared<CdoMessageImpl>(state);
        }
        not_found();
    }
    std::shared_ptr<cdo::InfoStore> GetInfoStore(const std::string& store_id) override {
        auto app = need();
        // An empty store id means the profile's default store.
        if (store_id.empty())
            return std::make_shared<InfoStoreImpl>(app, &app->profile().default_store());
        if (MailStore* s = app->profile().find_store(store_id))
            return std::make_shared<InfoStoreImpl>(app, s);
        not_found();
    }

  private:
    std::shared_ptr<ApplicationImpl> need() {
        // Fails both after Logoff and when the host object still exists but no longer reports
        // itself running.
        if (!app_ || !app_->running()) not_logged_on();
        return app_;
    }
    // A strong pointer, so a logged-on session keeps the host object alive even after it leaves
    // the running slot.
    std::shared_ptr<ApplicationImpl> app_;
};

// Each call looks up the running host again, so with no host FeatureState answers unknown and
// ConfigureFeature throws.
class InstallerImpl : public platform::com::Object, public trimly::host::Installer {
  public:
    void* query_interface(std::string_view id) override {
        if (id == trimly::host::Installer::kInterfaceId)
            return static_cast<trimly::host::Installer*>(this);
        return nullptr;
    }
    long FeatureState(const std::string& product_code, const std::string& feature) override {
        auto app = running_application();
        if (!app || !iequals(product_code, app->ProductCode()) || !iequals(feature, kCdoFeature))
            return trimly::host::INSTALLSTATE_UNKNOWN;
        return app->profile().setting("cdo") == "installed" ? trimly::host::INSTALLSTATE_LOCAL
                                                            : trimly::host::INSTALLSTATE_ABSENT;
    }
    void ConfigureFeature(const std::string& product_code, const std::string& feature,
                          long state) override {
        auto app = running_application();
        if (!app || !iequals(product_code, app->ProductCode()))
            throw HostError(1605,
                            "This action is only valid for products that are currently installed.");
        if (!iequals(feature, kCdoFeature)) throw HostError(1606, "Unknown feature.");
        if (state != trimly::host::INSTALLSTATE_LOCAL && state != trimly::host::INSTALLSTATE_ABSENT)
            throw HostError(platform::err::kInvalidProcedureCall,
                            "Invalid procedure call or argument");
        // The setting is stored before syncing, because sync_class_registrations reads it back to
        // decide about the session class.
        app->profile().set_setting(
            "cdo", state == trimly::host::INSTALLSTATE_LOCAL ? "installed" : "absent");
        sync_class_registrations(*app);
    }
};

platform::com::ClassRegistration registration(const char* prog_id, const char* clsid,
                                              const char* text) {
    // Every class is registered against the services library, so activation loads that library,
    // which passes creation back to the host.
    return {prog_id, clsid, text, services_library_path()};
}

}  // namespace

void set_running_application(const std::shared_ptr<ApplicationImpl>& app) {
    // Stores only a weak reference; passing null clears the slot.
    running() = app;
}
std::shared_ptr<ApplicationImpl> running_application() {
    return running().lock();
}

std::string services_library_path() {
    // A non-empty TRIMLY_HOST_SERVICES wins, then the compile-time path; an empty result makes
    // sync_class_registrations do nothing.
    if (const char* p = std::getenv("TRIMLY_HOST_SERVICES"); p && *p) return p;
#ifdef TRIMLY_HOST_SERVICES_PATH
    return TRIMLY_HOST_SERVICES_PATH;
#else
    return {};
#endif
}

// The installer class is always registered; the session class is registered only when the setting
// is "installed" and is unregistered otherwise. Registration failures are logged rather than
// thrown, and the result of unregistering is ignored.
void sync_class_registrations(ApplicationImpl& app) {
    if (services_library_path().empty()) return;
    const auto installer = registration(kInstallerProgId, kInstallerClsid, "Mail host installer");
    const auto session =
        registration(kSessionProgId, kSessionClsid, "Collaboration Data Objects session");
    if (platform::com::register_class(installer) != 0)
        app.profile().log("cannot register the installer class");
    if (app.profile().setting("cdo") == "installed") {
        if (platform::com::register_class(session) != 0) app.profile().log("cannot register CDO");
    } else {
        platform::com::unregister_class(session);
    }
}

std::unique_ptr<platform::com::Object> make_cdo_session() {
    return std::make_unique<SessionImpl>();
}
std::unique_ptr<platform::com::Object> make_installer() {
    return std::make_unique<InstallerImpl>();
}

}  // namespace mailhost

// The services library finds this function by name with dlsym. It returns 0 and hands ownership
// through out on success, and 1 for a null argument, an unknown class id or any exception.
int trimly_host_create_object(const char* clsid, platform::com::Object** out) {
    try {
        if (!clsid || !out) return 1;
        std::unique_ptr<platform::com::Object> obj;
        // Class ids are compared case-insensitively.
        if (mailhost::iequals(clsid, mailhost::kSessionClsid)) {
            obj = mailhost::make_cdo_session();
        } else if (mailhost::iequals(clsid, mailhost::kInstallerClsid)) {
            // The pointer is released only after creation has succeeded, so a throwing constructor
            // leaks nothing and leaves out untouched.
            obj = mailhost::make_installer();
        } else {
            return 1;
        }
        *out = obj.release();
        return 0;
    } catch (...) {
        return 1;
    }
}
