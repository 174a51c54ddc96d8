// Items, their attachments and properties, folders and their collections.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "host/file_content.h"
#include "host/object_model.h"
#include "host/text_util.h"

namespace mailhost {

using platform::HostError;
using platform::Variant;

// Throws error 438 with the member's name. The class-specific accessors in this file (FileName on
// embedded attachments, MeetingStatus, DelegationState, Complete) and Folders.Add on the store
// list use it, so any member that does not apply fails the same way.
void not_supported(const char* member) {
    throw HostError(438, std::string("Object doesn't support this property or method: ") + member);
}

void moved_or_deleted() {
    throw HostError(-2147221233, "The item has been moved or deleted.");
}

// Matches case-insensitively on a whole base class or on the base followed by a dot. So
// "IPM.Appointment.Birthday" is an appointment, while "IPM.AppointmentX" and an empty class fall
// through to mail. A bare "REPORT" is mail too, since reports need the dot.
long class_of(const std::string& message_class) {
    const std::string c = lower_ascii(message_class);
    auto is = [&](const char* base) {
        const std::string b = base;
        return c == b || c.starts_with(b + ".");
    };
    if (is("ipm.schedule.meeting.request")) return th::olMeetingRequest;
    if (is("ipm.taskrequest")) return th::olTaskRequest;
    if (is("ipm.appointment")) return th::olAppointment;
    if (is("ipm.activity") || is("ipm.journal")) return th::olJournal;
    if (is("ipm.contact")) return th::olContact;
    if (is("ipm.distlist")) return th::olDistributionList;
    if (is("ipm.post")) return th::olPost;
    if (is("ipm.task")) return th::olTask;
    if (c.starts_with("report.")) return th::olReport;
    return th::olMail;
}

// Chooses the class a new item gets when none is given, by a plain prefix of the folder's class:
// "IPF.Appointment.Birthday" gives "IPM.Appointment", and an empty or unknown class gives
// "IPM.Note".
std::string default_message_class(const std::string& container_class) {
    const std::string c = lower_ascii(container_class);
    if (c.starts_with("ipf.appointment")) return "IPM.Appointment";
    if (c.starts_with("ipf.contact")) return "IPM.Contact";
    if (c.starts_with("ipf.task")) return "IPM.Task";
    if (c.starts_with("ipf.journal")) return "IPM.Activity";
    if (c.starts_with("ipf.stickynote")) return "IPM.StickyNote";
    return "IPM.Note";
}

// Turns the semicolons that separate addresses into commas, one character for one, so the length
// stays the same. Semicolons inside quotes, angle brackets or a parenthesised comment are left
// alone, and so is the one that ends a group: 'a@x; "b;c" <b@y>' becomes 'a@x, "b;c" <b@y>', and
// 'Team: a@x, b@y;' is unchanged.
std::string recipient_list(const std::string& recipients) {
    std::string out = recipients;
    bool quoted = false, group = false;
    int angle = 0, comment = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        const char c = out[i];
        if (quoted) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                quoted = false;
            continue;
        }
        if (c == '"')
            quoted = true;
        else if (c == '<')
            ++angle;
        else if (c == '>' && angle > 0)
            --angle;
        else if (c == '(')
            ++comment;
        else if (c == ')' && comment > 0)
            --comment;
        else if (angle == 0 && comment == 0 && c == ':')
            group = true;
        else if (angle == 0 && comment == 0 && c == ';') {
            if (group)
                group = false;
            else
                out[i] = ',';
        }
    }
    return out;
}

namespace {

std::string file_name_of(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

// A failure to open is reported as a missing path, and a failure while writing or closing as
// permission denied. The stream is checked again after close because buffered bytes are only
// flushed there.
void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        throw HostError(platform::err::kPathNotFound, "Cannot save the attachment to " + path);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out)
        throw HostError(platform::err::kPermissionDenied, "Cannot save the attachment to " + path);
}

// Writes the content as write_file does, from its spool file when it has one.
void write_attachment(const std::string& path, const AttachmentData& a) {
    // Opens the target itself, mode 0644 before the umask, so write_to can write into the
    // descriptor. A HostError from write_to becomes a permission error once the descriptor is
    // closed, and a failing close is reported the same way.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        throw HostError(platform::err::kPathNotFound, "Cannot save the attachment to " + path);
    try {
        a.write_to(fd);
    } catch (const HostError&) {
        ::close(fd);
        throw HostError(platform::err::kPermissionDenied, "Cannot save the attachment to " + path);
    }
    if (::close(fd) != 0)
        throw HostError(platform::err::kPermissionDenied, "Cannot save the attachment to " + path);
}

// ---- attachments ----

class AttachmentImpl : public th::Attachment {
  public:
    // Holds the owning item and the attachment's key, not its position, so the object keeps naming
    // the same attachment while others are added or deleted. Every access finds the current
    // position again through index().
    AttachmentImpl(std::shared_ptr<ItemImpl> item, std::uint64_t key)
        : item_(std::move(item)), key_(key) {}
    int Type() const override { return static_cast<int>(data().method); }
    std::string FileName() const override {
        if (data().method == AttachMethod::Embedded) not_supported("FileName");
        return data().file_name;
    }
    std::string DisplayName() const override { return data().shown_name(); }
    void set_DisplayName(const std::string& v) override { data().display_name = v; }
    long Index() const override { return index() + 1; }
    // A link attachment's content is read from the path it points to and copied out. Any other
    // kind is written from its own content.
    void SaveAsFile(const std::string& path) override {
        const AttachmentData& a = data();
        if (a.method == AttachMethod::Link) {
            write_file(path, read_all(a.link_path));
        } else {
            write_attachment(path, a);
        }
    }
    // After the erase, every call on this object throws, because its key is no longer in the list.
    void Delete() override {
        auto& list = item_->data().attachments;
        list.erase(list.begin() + index());
    }

  private:
    long index() const {
        const auto& list = item_->data().attachments;
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i].key == key_) return static_cast<long>(i);
        throw HostError(-2147221233, "The attachment has been deleted.");
    }
    // A reference into the item's vector, fetched again on each call because inserting or erasing
    // attachments can move the elements.
    AttachmentData& data() const { return item_->data().attachments[static_cast<size_t>(index())]; }
    std::shared_ptr<ItemImpl> item_;
    std::uint64_t key_;
};

class AttachmentsImpl : public th::Attachments {
  public:
    explicit AttachmentsImpl(std::shared_ptr<ItemImpl> item) : item_(std::move(item)) {}
    long Count() const override { return static_cast<long>(item_->data().attachments.size()); }
    // The index is 1-based. An entry whose key is still zero gets a fresh key first, so the
    // returned wrapper can find it again.
    std::shared_ptr<th::Attachment> Item(long index) override {
        auto& list = item_->data().attachments;
        if (index < 1 || index > static_cast<long>(list.size()))
            throw HostError(-2147352567, "Array index out of bounds.");
        AttachmentData& a = list[static_cast<size_t>(index - 1)];
        if (!a.key) a.key = item_->new_key();
        return std::make_shared<AttachmentImpl>(item_, a.key);
    }
    std::shared_ptr<th::Attachment> Add(const std::string& source, int type, long position,
                                        const std::string& display_name) override {
        AttachmentData a;
        a.key = item_->new_key();
        // The stored name is the source's last path component whatever the kind, e.g.
        // "dir/report.pdf" gives "report.pdf".
        a.file_name = file_name_of(source);
        a.display_name = display_name;
        std::error_code ec;
        // The error_code overload makes a missing or unreadable path yield false instead of
        // throwing. The check runs before the switch, so even a link or an unknown type needs an
        // existing regular file.
        if (!std::filesystem::is_regular_file(source, ec))
            throw HostError(platform::err::kFileNotFound,
                            "Cannot find this file. Verify the path and file name are correct.");
        switch (type) {
            case th::olByValue:
            case th::olOLE:
                a.method = type == th::olOLE ? AttachMethod::Ole : AttachMethod::ByValue;
                // Kept in a spool file: a large attachment never sits whole in memory.
                a.set_source(FileContent::copy_of(source, item_->app().profile().dir() / "spool"));
                a.mime_type = guess_mime_type(a.file_name);
                break;
            case th::olByReference:
                a.method = AttachMethod::Link;
                // Stored as an absolute path, so the link still names the same file after the
                // working directory changes.
                a.link_path = std::filesystem::absolute(source).string();
                break;
            case th::olEmbeddeditem: {
                a.method = AttachMethod::Embedded;
                try {
                    // The whole file is read and parsed. A parse failure becomes an
                    // invalid-procedure-call error that carries the parser's message.
                    a.embedded = std::make_shared<MessageData>(parse_message(read_all(source)));
                } catch (const ParseError& e) {
                    throw HostError(platform::err::kInvalidProcedureCall,
                                    std::string("Not an item: ") + e.what());
                }
                if (a.display_name.empty()) a.display_name = a.embedded->header("Subject");
                break;
            }
            default:
                throw HostError(platform::err::kInvalidProcedureCall,
                                "Invalid procedure call or argument");
        }
        auto& list = item_->data().attachments;
        // Positions 1 to size insert before the attachment now at that position. Anything else,
        // including 0, negatives and values past the end, appends. With three attachments,
        // position 2 gives at = 1 (a new second entry), and position 4 gives at = 3, the end.
        const size_t at = position >= 1 && position <= static_cast<long>(list.size())
                              ? static_cast<size_t>(position - 1)
                              : list.size();
        list.insert(list.begin() + static_cast<long>(at), std::move(a));
        // `a` has been moved from, so the key is read back from the inserted entry.
        return std::make_shared<AttachmentImpl>(item_, list[at].key);
    }

  private:
    std::shared_ptr<ItemImpl> item_;
};

// ---- user properties: named properties of the public-strings set ----

class UserPropertyImpl : public th::UserProperty {
  public:
    // Refers to the property by name and looks it up again among the public-strings named
    // properties on each access, throwing once it is gone.
    UserPropertyImpl(std::shared_ptr<ItemImpl> item, std::string name)
        : item_(std::move(item)), name_(std::move(name)) {}
    std::string Name() const override { return prop().name; }
    Variant Value() const override { return prop().value; }
    void set_Value(const Variant& v) override { prop().value = v; }

  private:
    NamedProperty& prop() const {
        NamedProperty* p = item_->data().find_named(name_, kPublicStrings);
        if (!p) throw HostError(-2147221233, "The property has been deleted.");
        return *p;
    }
    std::shared_ptr<ItemImpl> item_;
    std::string name_;
};

class UserPropertiesImpl : public th::UserProperties {
  public:
    explicit UserPropertiesImpl(std::shared_ptr<ItemImpl> item) : item_(std::move(item)) {}
    long Count() const override { return static_cast<long>(mine().size()); }
    std::shared_ptr<th::UserProperty> Item(long index) override {
        // The names are gathered again on each call, in the order the item keeps its named
        // properties.
        auto list = mine();
        if (index < 1 || index > static_cast<long>(list.size()))
            throw HostError(-2147352567, "Array index out of bounds.");
        return std::make_shared<UserPropertyImpl>(item_, list[static_cast<size_t>(index - 1)]);
    }
    std::shared_ptr<th::UserProperty> Item(const std::string& name) override {
        auto p = Find(name);
        if (!p) throw HostError(-2147352567, "The property \"" + name + "\" does not exist.");
        return p;
    }
    std::shared_ptr<th::UserProperty> Find(const std::string& name) override {
        // Returns null for an absent name. Item(name) turns that null into an error.
        if (!item_->data().find_named(name, kPublicStrings)) return nullptr;
        return std::make_shared<UserPropertyImpl>(item_, name);
    }
    // Adding a name that already exists returns the existing property with its value untouched. A
    // new one starts as an empty string.
    std::shared_ptr<th::UserProperty> Add(const std::string& name) override {
        if (name.empty())
            throw HostError(platform::err::kInvalidProcedureCall,
                            "Invalid procedure call or argument");
        if (!item_->data().find_named(name, kPublicStrings))
            item_->data().named.push_back({kPublicStrings, name, Variant(std::string())});
        return std::make_shared<UserPropertyImpl>(item_, name);
    }

  private:
    std::vector<std::string> mine() const {
        std::vector<std::string> out;
        for (const auto& p : item_->data().named)
            if (iequals(p.propset, kPublicStrings)) out.push_back(p.name);
        return out;
    }
    std::shared_ptr<ItemImpl> item_;
};

// The form's name is the item's message class. The hidden flag lives in the field "form-hidden":
// "1" when set, empty otherwise.
class FormDescriptionImpl : public th::FormDescription {
  public:
    explicit FormDescriptionImpl(std::shared_ptr<ItemImpl> item) : item_(std::move(item)) {}
    std::string Name() const override { return item_->MessageClass(); }
    bool Hidden() const override { return item_->data().field("form-hidden") == "1"; }
    void set_Hidden(bool v) override { item_->data().set_field("form-hidden", v ? "1" : ""); }
    // Only the personal or default registry is accepted. The item is written as a message file
    // named after its percent-encoded class. durable_write gets a dot-prefixed name with a unique
    // suffix beside that final name, and publishing the same class again targets the same final
    // name.
    void PublishForm(int registry) override {
        if (registry != th::olPersonalRegistry && registry != th::olDefaultRegistry)
            throw HostError(platform::err::kInvalidProcedureCall,
                            "Only the personal forms library is kept by this host.");
        // The personal forms library: one message file per form class.
        const auto dir = item_->app().profile().dir() / "forms" / "personal";
        std::filesystem::create_directories(dir);
        const std::string name = percent_encode(Name(), " ") + ".eml";
        durable_write(dir / ("." + name + "." + maildir_unique()), dir / name,
                      write_message(item_->data()));
    }

  private:
    std::shared_ptr<ItemImpl> item_;
};

// ---- folders and item collections ----

class FoldersImpl : public th::Folders {
  public:
    // node null: the top folders of every store.
    FoldersImpl(std::shared_ptr<ApplicationImpl> app, MailStore* store, FolderNode* node)
        : app_(std::move(app)), store_(store), node_(node) {}
    // With no node, the collection is the list of stores, each standing for its root folder.
    // Otherwise it is the node's child folders.
    long Count() override {
        return node_ ? static_cast<long>(node_->children.size())
                     : static_cast<long>(app_->profile().stores().size());
    }
    std::shared_ptr<th::Folder> Item(long index) override {
        if (index < 1 || index > Count())
            throw HostError(-2147352567, "Array index out of bounds.");
        const auto i = static_cast<size_t>(index - 1);
        if (!node_) {
            MailStore* s = app_->profile().stores()[i].get();
            return app_->folder(s, &s->root());
        }
        return app_->folder(store_, node_->children[i].get());
    }
    // Searches case-insensitively for the first folder with that name, building a folder object
    // for each one checked. No match throws.
    std::shared_ptr<th::Folder> Item(const std::string& name) override {
        for (long i = 1; i <= Count(); ++i) {
            auto f = Item(i);
            if (iequals(f->Name(), name)) return f;
        }
        throw HostError(-2147221233, "The operation failed. An object could not be found.");
    }
    // Not allowed on the store list. The new folder takes the parent's container class, or
    // "IPF.Note" when the parent has none, so a folder made under a calendar folder has the
    // calendar's class.
    std::shared_ptr<th::Folder> Add(const std::string& name) override {
        if (!node_) not_supported("Add");
        const std::string cls =
            node_->container_class.empty() ? "IPF.Note" : node_->container_class;
        return app_->folder(store_, &store_->add_folder(*node_, name, cls));
    }

  private:
    std::shared_ptr<ApplicationImpl> app_;
    MailStore* store_;
    FolderNode* node_;
};

// One test in a filter: a property name, whether the value must be equal or different, and the
// value text.
struct Condition {
    std::string property;
    bool equal = true;
    std::string value;
};

// Parses "[Prop] = value" and "[Prop] <> value" tests joined only by "and", in any case; there is
// no "or" and there are no parentheses. A quoted value (' or ") may hold spaces, and a doubled
// quote stands for one; an unquoted value runs to the next space. "[Subject] = 'It''s due' AND
// [To] <> a@x" gives {Subject, equal, "It's due"} and {To, differ, "a@x"}. An empty or malformed
// filter throws.
std::vector<Condition> parse_filter(const std::string& filter) {
    std::vector<Condition> out;
    size_t i = 0;
    auto skip = [&] {
        while (i < filter.size() && std::isspace(static_cast<unsigned char>(filter[i]))) ++i;
    };
    auto bad = [] { return HostError(-2147352567, "Cannot parse condition. Error at \"\"."); };
    for (;;) {
        skip();
        if (i >= filter.size() || filter[i] != '[') throw bad();
        // The property name runs to the first ']', so it cannot contain one itself.
        const size_t close = filter.find(']', i);
        if (close == std::string::npos) throw bad();
        Condition c;
        c.property = filter.substr(i + 1, close - i - 1);
        i = close + 1;
        skip();
        if (filter.compare(i, 2, "<>") == 0) {
            c.equal = false;
            i += 2;
        } else if (i < filter.size() && filter[i] == '=') {
            ++i;
        } else {
            throw bad();
        }
        skip();
        if (i < filter.size() && (filter[i] == '\'' || filter[i] == '"')) {
            const char q = filter[i++];
            while (i < filter.size()) {
                if (filter[i] == q && i + 1 < filter.size() && filter[i + 1] == q) {
                    c.value += q;
                    i += 2;
                } else if (filter[i] == q) {
                    break;
                } else {
                    c.value += filter[i++];
                }
            }
            if (i >= filter.size()) throw bad();
            ++i;
        } else {
            while (i < filter.size() && !std::isspace(static_cast<unsigned char>(filter[i])))
                c.value += filter[i++];
        }
        out.push_back(c);
        skip();
        if (i >= filter.size()) break;
        // After a condition only the end or "and" may follow. substr clips at the end, so a short
        // tail just fails the comparison.
        if (lower_ascii(filter.substr(i, 3)) != "and") throw bad();
        i += 3;
    }
    return out;
}

// Checks a fixed set of built-in names case-insensitively, then the item's public-strings
// properties. Any other name throws, which makes Find fail.
std::string property_text(ItemImpl& item, const std::string& name) {
    const std::string n = lower_ascii(name);
    if (n == "subject") return item.Subject();
    if (n == "messageclass") return item.MessageClass();
    if (n == "billinginformation") return item.BillingInformation();
    if (n == "mileage") return item.Mileage();
    if (n == "body") return item.Body();
    if (n == "to") return item.To();
    if (n == "entryid") return item.EntryID();
    if (n == "sentonbehalfofname") return item.SentOnBehalfOfName();
    if (const NamedProperty* p = item.data().find_named(name, kPublicStrings))
        return p->value.as_text();
    throw HostError(-2147352567, "The property \"" + name + "\" in the condition is not valid.");
}

// Loads the folder's items once, on first use, and serves Count, Item and Find from that list.
// Files added to or removed from the folder afterwards are not seen by this collection object.
class ItemsImpl : public th::Items {
  public:
    ItemsImpl(std::shared_ptr<ApplicationImpl> app, MailStore* store, FolderNode* node)
        : app_(std::move(app)), store_(store), node_(node) {}
    long Count() override { return static_cast<long>(load().size()); }
    std::shared_ptr<th::Item> Item(long index) override {
        auto& list = load();
        if (index < 1 || index > static_cast<long>(list.size()))
            throw HostError(-2147352567, "Array index out of bounds.");
        return list[static_cast<size_t>(index - 1)];
    }
    // An empty class takes the folder's default, e.g. "IPM.Appointment" in an "IPF.Appointment"
    // folder. The new item is not added to the loaded list.
    std::shared_ptr<th::Item> Add(const std::string& message_class) override {
        const std::string cls =
            message_class.empty() ? default_message_class(node_->container_class) : message_class;
        return app_->new_item(cls, store_, node_);
    }
    // Returns the first item, in load order, for which every condition holds, or null. Values
    // compare case-insensitively as text. The filter is parsed before any item is read, so a bad
    // filter throws even on an empty folder.
    std::shared_ptr<th::Item> Find(const std::string& filter) override {
        const auto conditions = parse_filter(filter);
        for (auto& item : load()) {
            bool all = true;
            for (const Condition& c : conditions)
                all = all && (iequals(property_text(*item, c.property), c.value) == c.equal);
            if (all) return item;
        }
        return nullptr;
    }

  private:
    // Files that item_for turns into no item are skipped, so Count can be smaller than the number
    // of files.
    std::vector<std::shared_ptr<ItemImpl>>& load() {
        if (!loaded_) {
            for (const MessageFile& f : store_->list(*node_, false))
                if (auto item = app_->item_for(store_, node_, f)) items_.push_back(item);
            loaded_ = true;
        }
        return items_;
    }
    std::shared_ptr<ApplicationImpl> app_;
    MailStore* store_;
    FolderNode* node_;
    bool loaded_ = false;
    std::vector<std::shared_ptr<ItemImpl>> items_;
};

}  // namespace

std::shared_ptr<th::Folder> FolderImpl::Parent() {
    if (!node_->parent) return nullptr;
    return app_->folder(store_, node_->parent);
}
std::shared_ptr<th::Folders> FolderImpl::Folders() {
    return std::make_shared<FoldersImpl>(app_, store_, node_);
}
std::shared_ptr<th::Items> FolderImpl::Items() {
    return std::make_shared<ItemsImpl>(app_, store_, node_);
}

std::shared_ptr<th::Folders> make_store_folders(std::shared_ptr<ApplicationImpl> app) {
    return std::make_shared<FoldersImpl>(std::move(app), nullptr, nullptr);
}

// ---- ItemImpl ----

namespace {
// Everything the object model can change on an item, as one text (attachment contents
// are set only when an attachment is added, which changes its key).
std::string state_of(const MessageData& m) {
    // Each piece is written as its length, a colon and its text, so boundaries cannot shift:
    // "ab","c" gives "2:ab1:c" while "a","bc" gives "1:a2:bc". Attachment keys are part of the
    // text, so a baseline must be taken after keys are assigned.
    std::string out;
    auto add = [&](const std::string& s) {
        out += std::to_string(s.size());
        out += ':';
        out += s;
    };
    for (const auto& [name, value] : m.headers) {
        add(name);
        add(value);
    }
    out += '|';
    for (const auto& [key, value] : m.fields) {
        add(key);
        add(value);
    }
    out += '|';
    for (const NamedProperty& p : m.named) {
        add(p.propset);
        add(p.name);
        add(std::to_string(static_cast<int>(p.value.kind())));
        add(p.value.as_text());
    }
    out += '|';
    add(m.body);
    add(m.html);
    for (const AttachmentData& a : m.attachments) {
        add(std::to_string(a.key) + "/" + std::to_string(static_cast<int>(a.method)));
        add(a.file_name);
        add(a.display_name);
        add(a.content_id);
        add(a.mime_type);
        add(a.link_path);
    }
    return out;
}
}  // namespace

void ItemImpl::mark_saved() {
    saved_state_ = state_of(data_);
}

// Serialises the whole item on each call, so an edit changed back to its old value counts as no
// edit.
bool ItemImpl::has_unsaved_edits() const {
    return state_of(data_) != saved_state_;
}

std::string ItemImpl::stored_bytes() const {
    // A message is rewritten only for a change: otherwise its file goes as it is, so a
    // message from elsewhere keeps its structure (and its signature).
    if (file_ && !has_unsaved_edits()) return read_all(file_->path);
    return write_message(data_);
}

// Gives each parsed attachment a fresh key and records the file's stamp before taking the
// baseline, so an item that has just been opened has no unsaved edits.
ItemImpl::ItemImpl(std::shared_ptr<ApplicationImpl> app, MessageData data, MailStore* store,
                   FolderNode* folder, std::optional<MessageFile> file)
    : app_(std::move(app)),
      data_(std::move(data)),
      store_(store),
      folder_(folder),
      file_(std::move(file)) {
    if (file_) stamp_ = stamp_of(file_->path);
    for (auto& a : data_.attachments) a.key = new_key();
    mark_saved();
}

void ItemImpl::set_MessageClass(const std::string& v) {
    if (v.empty())
        throw HostError(platform::err::kInvalidProcedureCall, "Invalid procedure call or argument");
    data_.set_field("message-class", v);
}

// Empty for an item that was never saved or that is known to be moved or deleted.
std::string ItemImpl::EntryID() const {
    if (!file_ || gone_) return {};
    return store_->entry_id(*folder_, *file_);
}

std::shared_ptr<th::Folder> ItemImpl::Parent() {
    return app_->folder(store_, folder_);
}

std::shared_ptr<th::Attachments> ItemImpl::Attachments() {
    return std::make_shared<AttachmentsImpl>(shared_from_this());
}
std::shared_ptr<th::UserProperties> ItemImpl::UserProperties() {
    return std::make_shared<UserPropertiesImpl>(shared_from_this());
}
std::shared_ptr<th::FormDescription> ItemImpl::FormDescription() {
    return std::make_shared<FormDescriptionImpl>(shared_from_this());
}

// An open, unclosed inspector is returned as it is. Otherwise a new one, not yet shown, is made,
// and it is not stored in `inspector`.
std::shared_ptr<th::Inspector> ItemImpl::GetInspector() {
    check_live();
    if (auto open = inspector.lock(); open && !open->closed()) return open;
    // An inspector that is not shown yet: the item's window as it would open.
    return std::make_shared<InspectorImpl>(app_, shared_from_this(), false);
}

void ItemImpl::Display(bool modal) {
    check_live();
    // If the item's window is already open, nothing happens, even when `modal` is asked for.
    if (auto open = inspector.lock(); open && !open->closed()) return;
    app_->open_inspector(shared_from_this(), modal);
}

// With olSave the item is saved first, so a Write handler can still cancel that save. With
// olDiscard and a file still present, the item is reread with fresh attachment keys and a new
// baseline. If the reread fails, the unsaved data stays. Any open window is closed last.
void ItemImpl::Close(int save_mode) {
    if (save_mode == th::olSave) Save();
    bool cancel = false;
    events_.fire([&](th::ItemEvents& s) { s.Close(cancel); });
    if (save_mode == th::olDiscard && file_ && !gone_) {
        // Forget what was not saved.
        try {
            MessageData fresh = parse_message(read_all(file_->path));
            data_ = std::move(fresh);
            for (auto& a : data_.attachments) a.key = new_key();
            stamp_ = stamp_of(file_->path);
            mark_saved();
        } catch (const std::exception&) {
        }
    }
    if (auto open = inspector.lock()) open->close_window();
}

void ItemImpl::Save() {
    check_live();
    bool cancel = false;
    events_.fire([&](th::ItemEvents& s) { s.Write(cancel); });
    // When a Write handler cancels, nothing is written and the edits stay unsaved.
    if (cancel) return;
    write_to_store();
}

// The first save adds a new file and registers the item with the application; later saves replace
// that file. The stamp and baseline are renewed after the write, so refresh_if_stale does not take
// the item's own write for another writer's.
void ItemImpl::write_to_store() {
    check_live();
    const std::string bytes = write_message(data_);
    if (file_) {
        store_->replace(*file_, bytes);
    } else {
        file_ = store_->add(*folder_, false, bytes);
        app_->remember(shared_from_this());
    }
    stamp_ = stamp_of(file_->path);
    mark_saved();
    // create_next_occurrence clears the recurrence, so a completed recurring task makes its next
    // occurrence once, not on each later save.
    if (Class() == th::olTask && Complete() && !data_.field("recurrence").empty())
        create_next_occurrence();
}

// Reads "interval=N" from the rule; an absent value, or any value below 1, gives 1. "daily" and
// "weekly" add N or 7N days, "yearly" adds years, and any other rule adds months. The time of day
// is kept, and an impossible date falls back to the month's last day: 31 Jan 2026 9:00 monthly
// gives 28 Feb 2026 9:00.
void ItemImpl::create_next_occurrence() {
    using namespace std::chrono;
    const std::string rule = lower_ascii(data_.field("recurrence"));
    long interval = 1;
    if (auto pos = rule.find("interval="); pos != std::string::npos)
        interval = std::max(1L, std::atol(rule.c_str() + pos + 9));
    auto advance = [&](platform::LocalTime t) {
        if (rule.starts_with("daily")) return t + days(interval);
        if (rule.starts_with("weekly")) return t + days(7 * interval);
        const auto day = floor<days>(t);
        year_month_day ymd(day);
        if (rule.starts_with("yearly")) {
            ymd = ymd + years(interval);
        } else {
            ymd = ymd + months(interval);
        }
        if (!ymd.ok()) ymd = ymd.year() / ymd.month() / last;
        return local_days(ymd) + (t - day);
    };
    // The copy gets empty Message-ID and Date headers and an empty completion flag, so it starts
    // as an open task.
    MessageData next = data_;
    next.set_header("Message-ID", "");
    next.set_header("Date", "");
    next.set_field("complete", "");
    if (ReminderSet()) next.set_field("reminder-time", format_local_time(advance(ReminderTime())));
    if (auto due = parse_local_time(data_.field("due-date")))
        next.set_field("due-date", format_local_time(advance(*due)));
    // The next occurrence goes straight to the store, with no Write event, before this item is
    // rewritten without recurrence and with its reminder off.
    store_->add(*folder_, false, write_message(next));
    // The completed occurrence keeps its history but no longer recurs or reminds.
    data_.set_field("recurrence", "");
    data_.set_field("reminder-set", "0");
    store_->replace(*file_, write_message(data_));
    stamp_ = stamp_of(file_->path);
    mark_saved();
}

// A negative size means the file is no longer at its path, so it is looked up again in the same
// folder by its hidden and unique fields. If it is not found, the item is marked gone. A failed
// reread keeps the old data and stamp, so the next call tries again.
void ItemImpl::refresh_if_stale() {
    if (!file_ || gone_) return;
    const FileStamp now = stamp_of(file_->path);
    if (now == stamp_) return;
    if (now.size < 0) {
        // Another writer moved or deleted it.
        if (auto found = store_->find(*folder_, file_->hidden, file_->unique)) {
            // The old stamp is kept, so the reread below still runs for the file at its new place.
            file_ = found;
        } else {
            gone_ = true;
            return;
        }
    }
    // Edits not saved yet stay; saving them replaces what the other writer wrote.
    if (has_unsaved_edits()) return;
    try {
        data_ = parse_message(read_all(file_->path));
        for (auto& a : data_.attachments) a.key = new_key();
        stamp_ = stamp_of(file_->path);
        mark_saved();
    } catch (const std::exception&) {
    }
}

void ItemImpl::Send() {
    app_->send(*this);
}

// Only a destination of this host's folder type is accepted. The stored bytes are added there,
// then any source file is removed, this object is marked gone, and a new item object for the copy
// is returned. An unsaved item is only written into the destination.
std::shared_ptr<th::Item> ItemImpl::Move(const std::shared_ptr<th::Folder>& destination) {
    check_live();
    auto* dest = dynamic_cast<FolderImpl*>(destination.get());
    if (!dest) throw HostError(platform::err::kObjectRequired, "Object required");
    const MessageFile moved = dest->store()->add(*dest->node(), false, stored_bytes());
    if (file_) store_->remove(*file_);
    gone_ = true;
    return app_->item_for(dest->store(), dest->node(), moved);
}

// The file is copied to the store's Deleted Items folder unless the item is already there or the
// store has no such folder. An unsaved item is only marked gone.
void ItemImpl::Delete() {
    check_live();
    if (file_) {
        FolderNode* bin = store_->default_folder(th::olFolderDeletedItems);
        // Deleted Items keeps what is deleted elsewhere; deleting there is for good.
        if (bin && bin != folder_) store_->add(*bin, false, stored_bytes());
        store_->remove(*file_);
    }
    gone_ = true;
    if (auto open = inspector.lock()) open->close_window();
}

long ItemImpl::MeetingStatus() const {
    const long c = Class();
    if (c != th::olAppointment && c != th::olMeetingRequest) not_supported("MeetingStatus");
    // A missing or non-numeric field reads as 0.
    return std::atol(data_.field("meeting-status").c_str());
}

long ItemImpl::DelegationState() const {
    if (Class() != th::olTask) not_supported("DelegationState");
    return std::atol(data_.field("delegation-state").c_str());
}

platform::LocalTime ItemImpl::ReminderTime() const {
    if (auto t = parse_local_time(data_.field("reminder-time"))) return *t;
    // Outlook's "none" date.
    return std::chrono::local_days(std::chrono::year(4501) / 1 / 1);
}

void ItemImpl::set_ReminderTime(platform::LocalTime v) {
    data_.set_field("reminder-time", format_local_time(v));
}

// Only "1" counts as complete, and set_Complete writes "1" or an empty string.
bool ItemImpl::Complete() const {
    if (Class() != th::olTask) not_supported("Complete");
    return data_.field("complete") == "1";
}

void ItemImpl::set_Complete(bool v) {
    if (Class() != th::olTask) not_supported("Complete");
    data_.set_field("complete", v ? "1" : "");
}

}  // namespace mailhost
