// CDO messages: a folder's (or its hidden) messages, reading, adding, updating and
// deleting them.
#include <sys/stat.h>

#include "host/cdo/cdo_objects.h"
#include "host/store/edit_state.h"
#include "host/store/message_headers.h"
#include "host/store/message_prefetch.h"
#include "host/store/text_util.h"

namespace mailhost {

using platform::HostError;
using platform::Variant;

namespace {

void log_vanished(ApplicationImpl& app, const std::string& path) {
    app.profile().log("message " + path +
                      " vanished before it was read (moved or deleted by another program); "
                      "skipped");
}

// Held ahead of a walk by the reader, at most: far below the memory a run may take.
constexpr size_t kPrefetchMessages = 8;
constexpr std::uint64_t kPrefetchBytes = 8 * 1024 * 1024;
// A count's summaries held ahead: each is small (a message's header fields).
constexpr size_t kSummariesAhead = 64;

std::shared_ptr<MessageState> message_state(const std::shared_ptr<ApplicationImpl>& app,
                                            MailStore* store, FolderNode* folder,
                                            const MessageFile& file, const FileStamp& stamp,
                                            MessageData data) {
    auto s = std::make_shared<MessageState>();
    s->app = app;
    s->store = store;
    s->folder = folder;
    s->hidden = file.hidden;
    s->file = file;
    s->stamp = stamp;
    s->data = std::move(data);
    for (auto& a : s->data.attachments) a.key = next_attachment_key();
    s->saved_state = edit_state(s->data);
    return s;
}

// What the filter reads of a message that was only summarized.
class SummaryFields : public FieldSource {
  public:
    explicit SummaryFields(const MessageSummary& m) : m_(m) {}
    Variant tag(long t) override {
        switch (t) {
            case cdo::PR_MESSAGE_CLASS:
                return Variant(m_.top.message_class());
            case cdo::PR_SUBJECT:
                return Variant(m_.top.header("Subject"));
            case cdo::PR_HASATTACH:
                return Variant(m_.attachments > 0);
            default:
                cdo_not_found();
        }
    }

  private:
    const MessageSummary& m_;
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
    std::shared_ptr<cdo::Attachments> Attachments() override { return make_cdo_attachments(s_); }
    std::shared_ptr<cdo::Fields> Fields() override { return make_fields(s_); }
    void Update() override {
        if (s_->deleted) cdo_not_found();
        if (s_->file) {
            // Unchanged: the file keeps its bytes.
            if (edit_state(s_->data) == s_->saved_state) return;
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
            s_->stamp = stamp_of(s_->file->path);
        }
        s_->saved_state = edit_state(s_->data);
    }
    void Delete() override {
        if (s_->deleted) cdo_not_found();
        if (s_->file) s_->store->remove(*s_->file);
        s_->deleted = true;
    }

  private:
    std::shared_ptr<MessageState> s_;
};

// A folder's messages, known by their files only: a message is read when it is asked
// for and released when the caller drops it, so walking a large folder holds one
// message at a time. The files are listed once, at the first use, and the walk goes
// over that list: a message that stops passing the filter on the way shifts no other.
class CdoMessagesImpl : public cdo::Messages {
  public:
    CdoMessagesImpl(std::shared_ptr<ApplicationImpl> app, MailStore* store, FolderNode* folder,
                    bool hidden)
        : app_(std::move(app)), store_(store), folder_(folder), hidden_(hidden) {}
    long Count() override {
        prepare();
        // Every second message that needs reading is read on a thread of its own
        // meanwhile; the count reads the others itself.
        std::vector<SummaryPrefetch::Wanted> wanted;
        std::vector<bool> read_there(entries_.size(), false);
        bool shared = false;
        for (size_t i = 0; i < entries_.size(); ++i) {
            const Entry& e = entries_[i];
            if (e.gone || e.judged || !e.held.expired()) continue;
            if (shared) {
                wanted.push_back({i, e.path});
                read_there[i] = true;
            }
            shared = !shared;
        }
        std::optional<SummaryPrefetch> ahead;
        if (wanted.size() > 1)
            ahead.emplace(std::move(wanted), kSummariesAhead, kPrefetchBytes,
                          !filter_->attachments_only());
        long n = 0;
        for (size_t i = 0; i < entries_.size(); ++i) {
            std::optional<SummaryPrefetch::Read> read;
            if (ahead && read_there[i]) read = ahead->take(i);
            if (judge(entries_[i], false, std::nullopt, read ? &*read : nullptr).passes) ++n;
        }
        return n;
    }
    std::shared_ptr<cdo::Message> Item(long index) override {
        prepare();
        if (index < 1) cdo_bad_parameter();
        long n = 0;
        for (auto& e : entries_) {
            auto j = judge(e, n + 1 == index);
            if (j.passes && ++n == index) return make_cdo_message(j.state);
        }
        cdo_bad_parameter();
    }
    std::shared_ptr<cdo::Message> GetFirst() override {
        cursor_ = 0;
        prefetch_.reset();
        return GetNext();
    }
    std::shared_ptr<cdo::Message> GetNext() override {
        prepare();
        forget_dropped();
        if (cursor_ == 0 && !prefetch_) start_prefetch();
        while (cursor_ < entries_.size()) {
            const size_t index = cursor_++;
            if (auto j = judge(entries_[index], true, index); j.passes)
                return make_cdo_message(j.state);
        }
        prefetch_.reset();  // the walk is at its end
        return nullptr;
    }
    std::shared_ptr<cdo::MessageFilter> Filter() override { return make_message_filter(filter_); }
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
        return make_cdo_message(s);
    }

  private:
    struct Entry {
        // Where the message's file was last seen, as plain text: a folder of many
        // thousand messages keeps little more than their names.
        std::string unique;
        std::string path;
        // The message while a caller holds it: asked for again, it is the same object
        // with the caller's changes.
        std::weak_ptr<MessageState> held;
        bool read_once = false;  // its vanishing later is no news for the log
        bool gone = false;
        // The filter's verdict on the file's content as it was judged.
        std::optional<FileStamp> judged;
        bool passed = false;
    };
    struct Verdict {
        bool passes = false;
        std::shared_ptr<MessageState> state;  // when it passes and was asked for
    };

    void prepare() {
        if (!listed_) {
            for (MessageFile& f : store_->list(*folder_, hidden_)) {
                Entry e;
                e.unique = std::move(f.unique);
                e.path = f.path.native();
                entries_.push_back(std::move(e));
            }
            listed_ = true;
        }
        // A changed filter judges every message again.
        if (filter_->type != judged_type_ || filter_->conditions != judged_conditions_) {
            judged_type_ = filter_->type;
            judged_conditions_ = filter_->conditions;
            for (auto& e : entries_) e.judged.reset();
        }
    }

    // The walk's messages are read ahead on a thread of their own: those that passed
    // the filter when counted, or were never judged.
    void start_prefetch() {
        std::vector<MessagePrefetch::Wanted> wanted;
        read_ahead_.assign(entries_.size(), false);
        for (size_t i = 0; i < entries_.size(); ++i) {
            const Entry& e = entries_[i];
            if (e.gone || !e.held.expired() || (e.judged && !e.passed)) continue;
            wanted.push_back({i, e.path});
            read_ahead_[i] = true;
        }
        if (wanted.size() > 1)
            prefetch_ = std::make_unique<MessagePrefetch>(std::move(wanted), kPrefetchMessages,
                                                          kPrefetchBytes);
    }

    // Whether the entry's message passes the filter; reads it only when no verdict on
    // its present content is known, or when the caller wants the message. A walk takes
    // the message the reader read ahead (`index`) when it is the file found now.
    // A count takes the summary read ahead (`summary`) on the same terms.
    Verdict judge(Entry& e, bool want_state, std::optional<size_t> index = std::nullopt,
                  SummaryPrefetch::Read* summary_ahead = nullptr) {
        if (auto s = e.held.lock()) {
            if (s->deleted || !filter_->passes(*s)) return {};
            return {true, want_state ? s : nullptr};
        }
        e.held.reset();
        if (e.gone) return {};
        // Where the listing told enough (a server's message), a count and a message the
        // filter leaves out need no file.
        if (auto listed = store_->listed_summary(MessageFile{e.unique, e.path, hidden_})) {
            SummaryFields fields(*listed);
            const bool passes = filter_->passes(fields);
            if (!passes || !want_state) return {passes, nullptr};
        }
        // A first count reads the file where it was listed, stamped by the read's own
        // look at the open file; so was a summary the reader took there a moment ago.
        // A file that read cannot take is looked for below.
        if (!want_state && !e.judged) {
            if (auto passes = summary_verdict(e, summary_ahead, std::nullopt))
                return {*passes, nullptr};
        }
        // Where it was a moment ago it still is, unless another program renamed it
        // since; one look at the file tells that and what it holds now.
        std::optional<MessageFile> now;
        FileStamp stamp;
        if (struct stat st{}; ::stat(e.path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            now = MessageFile{e.unique, e.path, hidden_};
            stamp = stamp_of(st);
        } else if ((now = store_->relocate(MessageFile{e.unique, e.path, hidden_}))) {
            stamp = stamp_of(now->path);
        }
        if (!now) {
            e.gone = true;
            if (!e.read_once) log_vanished(*app_, e.path);
            return {};
        }
        e.path = now->path.native();
        std::optional<MessagePrefetch::Read> ahead;
        if (want_state && index && prefetch_ && *index < read_ahead_.size() &&
            read_ahead_[*index]) {
            ahead = prefetch_->take(*index);
            // Renamed or changed since it was read ahead, or not readable there: read
            // (and reported) here.
            if (ahead && (ahead->path != e.path || ahead->stamp != stamp || !ahead->data))
                ahead.reset();
        }
        if (e.judged == stamp && (!e.passed || !want_state)) return {e.passed, nullptr};
        // Counting reads no more than the filter looks at, so the walk after it is the
        // only full read; a file that read cannot take is left to the full read, which
        // reports it.
        if (!want_state) {
            if (auto passes = summary_verdict(e, summary_ahead, stamp)) return {*passes, nullptr};
        }
        auto s = ahead ? message_state(app_, store_, folder_, *now, stamp, std::move(*ahead->data))
                       : read_message(app_, store_, folder_, *now, stamp);
        e.read_once = true;
        e.judged = stamp;
        e.passed = s && filter_->passes(*s);
        if (!e.passed || !want_state) return {e.passed, nullptr};
        // Handed out: the add-in looks at the same message through the object model
        // too (its HTML body), which then needs no second read.
        if (!hidden_) s->item = app_->item_from_read(store_, folder_, *now, s->data, stamp);
        e.held = s;
        return {true, s};
    }

    // The filter's verdict on the entry's file from what a count reads: the summary read
    // ahead there (of `stamp`, when one is known) or one read here, which stamps it when
    // no stamp is known. Nothing when the file cannot be read so.
    std::optional<bool> summary_verdict(Entry& e, SummaryPrefetch::Read* ahead,
                                        const std::optional<FileStamp>& stamp) {
        std::optional<MessageSummary> summary;
        FileStamp read_as;
        if (ahead && ahead->path == e.path && ahead->data && (!stamp || ahead->stamp == *stamp)) {
            read_as = ahead->stamp;
            summary = std::move(ahead->data);
        } else {
            summary = read_message_summary(e.path, read_as, !filter_->attachments_only());
        }
        if (!summary) return std::nullopt;
        SummaryFields fields(*summary);
        e.read_once = true;
        e.judged = stamp ? *stamp : read_as;
        e.passed = filter_->passes(fields);
        return e.passed;
    }

    // Entries behind the walk drop their hold on messages nobody holds any more, so
    // that what is left of them goes too.
    void forget_dropped() {
        for (; swept_ + 1 < cursor_; ++swept_)
            if (entries_[swept_].held.expired()) entries_[swept_].held.reset();
    }

    std::shared_ptr<ApplicationImpl> app_;
    MailStore* store_;
    FolderNode* folder_;
    bool hidden_;
    bool listed_ = false;
    std::vector<Entry> entries_;
    size_t cursor_ = 0;
    size_t swept_ = 0;
    std::unique_ptr<MessagePrefetch> prefetch_;
    std::vector<bool> read_ahead_;  // the entries the walk's reader reads
    std::shared_ptr<FilterState> filter_ = std::make_shared<FilterState>();
    std::string judged_type_;
    std::vector<std::pair<long, Variant>> judged_conditions_;
};

}  // namespace

std::shared_ptr<MessageState> read_message(const std::shared_ptr<ApplicationImpl>& app,
                                           MailStore* store, FolderNode* folder,
                                           const MessageFile& file, const FileStamp& stamp) {
    try {
        return message_state(app, store, folder, file, stamp, parse_message_file(file.path));
    } catch (const ParseError& e) {
        app->profile().report_unreadable(file.path, e.what());
        return nullptr;
    } catch (const HostError& e) {
        app->profile().report_unreadable(file.path, e.description);
        return nullptr;
    }
}

std::shared_ptr<MessageState> load_message(const std::shared_ptr<ApplicationImpl>& app,
                                           MailStore* store, FolderNode* folder,
                                           const MessageFile& file) {
    // Renamed (flagged) or moved by another program since it was listed: found again by
    // its unique part; gone: skipped.
    auto now = store->relocate(file);
    if (!now) {
        log_vanished(*app, file.path.string());
        return nullptr;
    }
    return read_message(app, store, folder, *now, stamp_of(now->path));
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
