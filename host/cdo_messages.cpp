// CDO messages: a folder's (or its hidden) messages, reading, adding, updating and
// deleting them.
#include "host/cdo_objects.h"
#include "host/edit_state.h"
#include "host/text_util.h"

namespace mailhost {

using platform::HostError;
using platform::Variant;

namespace {

// Several wrappers can share one MessageState and see each other's edits; nothing reaches the
// store until Update.
class CdoMessageImpl : public cdo::Message {
  public:
    explicit CdoMessageImpl(std::shared_ptr<MessageState> s) : s_(std::move(s)) {}
    std::string ID() const override {
        // A message that has never been stored has no file and so an empty ID.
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
    std::shared_ptr<cdo::Attachments> Attachments() override { return make_cdo_attachments(s_); }
    std::shared_ptr<cdo::Fields> Fields() override { return make_fields(s_); }
    // A deleted state raises not found; a stored message is rewritten only when its edit state
    // differs from the one last saved, and a new message is added to its folder.
    void Update() override {
        if (s_->deleted) cdo_not_found();
        if (s_->file) {
            // Unchanged: the file keeps its bytes.
            if (edit_state(s_->data) == s_->saved_state) return;
            // Replace is given the stamp from load or the last save. The state takes the returned
            // file before the outcome is checked, and if the outcome is not Replaced it throws
            // object-changed with the old stamp kept.
            const auto done = s_->store->replace(*s_->file, s_->stamp,
                                                 [&](int fd) { write_message(s_->data, fd); });
            s_->file = done.file;
            if (done.outcome != MailStore::Outcome::Replaced)
                throw HostError(kObjectChanged,
                                "[Collaboration Data Objects - [MAPI_E_OBJECT_CHANGED(80040109)]]");
            s_->stamp = done.stamp;
        } else {
            s_->file = s_->store->add(*s_->folder, s_->hidden,
                                      [&](int fd) { write_message(s_->data, fd); });
            // The stamp of a newly added file is read back from its path, so the next Update has a
            // baseline to replace against.
            s_->stamp = stamp_of(s_->file->path);
        }
        // Recorded only after a successful write, so after a failed Update the message still
        // counts as changed.
        s_->saved_state = edit_state(s_->data);
    }
    void Delete() override {
        if (s_->deleted) cdo_not_found();
        // An unsaved message has no file, so deleting it only marks the state.
        if (s_->file) s_->store->remove(*s_->file);
        s_->deleted = true;
    }

  private:
    std::shared_ptr<MessageState> s_;
};

// Loads its folder's messages, or the hidden ones, on first use and keeps them. The filter is
// applied on every query, so changing it takes effect on the next Count, Item or GetNext.
class CdoMessagesImpl : public cdo::Messages {
  public:
    CdoMessagesImpl(std::shared_ptr<ApplicationImpl> app, MailStore* store, FolderNode* folder,
                    bool hidden)
        : app_(std::move(app)), store_(store), folder_(folder), hidden_(hidden) {}
    // Count and Item rebuild the passing list on each call; Item takes a 1-based index into it.
    long Count() override { return static_cast<long>(passing().size()); }
    std::shared_ptr<cdo::Message> Item(long index) override {
        auto list = passing();
        if (index < 1 || index > static_cast<long>(list.size())) cdo_bad_parameter();
        return make_cdo_message(list[static_cast<size_t>(index - 1)]);
    }
    std::shared_ptr<cdo::Message> GetFirst() override {
        // The cursor indexes every loaded message, not only the passing ones, so GetFirst resets
        // it to the very start.
        cursor_ = 0;
        return GetNext();
    }
    std::shared_ptr<cdo::Message> GetNext() override {
        // Walks the loaded messages themselves: copying the passing ones at every step
        // made a walk over a large folder quadratic.
        load();
        while (cursor_ < all_.size()) {
            const auto& s = all_[cursor_++];
            // Deleted and filtered-out messages are stepped over; at the end null is returned and
            // the cursor stays past the last message.
            if (!s->deleted && filter_->passes(*s)) return make_cdo_message(s);
        }
        return nullptr;
    }
    std::shared_ptr<cdo::MessageFilter> Filter() override { return make_message_filter(filter_); }
    // The new state is not added to all_, and loading happens only once, so this collection never
    // lists the message, even after it is saved.
    std::shared_ptr<cdo::Message> Add(const std::string& subject, const std::string& text,
                                      const std::string& type) override {
        auto s = std::make_shared<MessageState>();
        s->app = app_;
        s->store = store_;
        s->folder = folder_;
        s->hidden = hidden_;
        if (!subject.empty()) s->data.set_header("Subject", subject);
        s->data.body = text;
        // An empty type defaults to "IPM.Note".
        s->data.set_field("message-class", type.empty() ? std::string("IPM.Note") : type);
        return make_cdo_message(s);
    }

  private:
    void load() {
        if (loaded_) return;
        for (const MessageFile& f : store_->list(*folder_, hidden_))
            if (auto s = load_message(app_, store_, folder_, f)) all_.push_back(s);
        loaded_ = true;
    }
    std::vector<std::shared_ptr<MessageState>> passing() {
        load();
        std::vector<std::shared_ptr<MessageState>> out;
        for (auto& s : all_)
            if (!s->deleted && filter_->passes(*s)) out.push_back(s);
        return out;
    }
    std::shared_ptr<ApplicationImpl> app_;
    MailStore* store_;
    FolderNode* folder_;
    bool hidden_;
    bool loaded_ = false;
    size_t cursor_ = 0;
    std::vector<std::shared_ptr<MessageState>> all_;
    // Shared with every filter object returned by Filter(), so criteria set through them change
    // what this collection passes.
    std::shared_ptr<FilterState> filter_ = std::make_shared<FilterState>();
};

}  // namespace

std::shared_ptr<MessageState> load_message(const std::shared_ptr<ApplicationImpl>& app,
                                           MailStore* store, FolderNode* folder,
                                           const MessageFile& file) {
    auto s = std::make_shared<MessageState>();
    s->app = app;
    s->store = store;
    s->folder = folder;
    s->hidden = file.hidden;
    // Renamed (flagged) or moved by another program since it was listed: found again by
    // its unique part; gone: skipped.
    s->file = store->relocate(file);
    if (!s->file) {
        app->profile().log("message " + file.path.string() +
                           " vanished before it was read (moved or deleted by another "
                           "program); skipped");
        return nullptr;
    }
    // Both stamp and parse failures are reported as unreadable and the message is skipped: a
    // ParseError reports its what() text and a HostError its description.
    try {
        s->stamp = stamp_of(s->file->path);
        s->data = parse_message(read_all(s->file->path));
    } catch (const ParseError& e) {
        app->profile().report_unreadable(s->file->path, e.what());
        return nullptr;
    } catch (const HostError& e) {
        app->profile().report_unreadable(s->file->path, e.description);
        return nullptr;
    }
    // Every loaded attachment gets a fresh key from the process-wide counter, so keys do not clash
    // with those of other messages.
    for (auto& a : s->data.attachments) a.key = next_attachment_key();
    // This baseline makes a freshly loaded message count as unchanged, so Update without edits
    // writes nothing.
    s->saved_state = edit_state(s->data);
    return s;
}

std::shared_ptr<cdo::Message> make_cdo_message(std::shared_ptr<MessageState> state) {
    return std::make_shared<CdoMessageImpl>(std::move(state));
}

std::shared_ptr<cdo::Messages> make_cdo_messages(std::shared_ptr<ApplicationImpl> app,
                                                 MailStore* store, FolderNode* folder,
                                                 bool hidden) {
    return std::make_shared<CdoMessagesImpl>(std::move(app), store, folder, hidden);
}

}  // namespace mailhost
