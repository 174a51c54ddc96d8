// Items: what they hold, saving, moving, deleting, occurrences and staleness.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "host/model/object_model.h"
#include "host/store/edit_state.h"
#include "host/store/link_seal.h"
#include "host/store/text_util.h"
#include "platform/base/posix.h"

namespace mailhost {

using platform::HostError;
using platform::Variant;

void not_supported(const char* member) {
    throw HostError(platform::err::kNotSupported,
                    std::string("Object doesn't support this property or method: ") + member);
}

void moved_or_deleted() {
    throw HostError(th::MAPI_E_NOT_FOUND, "The item has been moved or deleted.");
}

// Matching ignores ASCII case and takes the class or any dotted subclass, e.g.
// "IPM.Appointment.Custom" gives olAppointment but "IPM.Appointmentx" gives olMail. Any class
// starting with "report." is a report; everything unmatched is mail.
long class_of(const std::string& message_class) {
    const std::string c = to_lower(message_class);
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

// Plain prefix match with no dot needed, so "IPF.ContactX" also gives IPM.Contact. Journal folders
// give IPM.Activity.
std::string default_message_class(const std::string& container_class) {
    const std::string c = to_lower(container_class);
    if (c.starts_with("ipf.appointment")) return "IPM.Appointment";
    if (c.starts_with("ipf.contact")) return "IPM.Contact";
    if (c.starts_with("ipf.task")) return "IPM.Task";
    if (c.starts_with("ipf.journal")) return "IPM.Activity";
    if (c.starts_with("ipf.stickynote")) return "IPM.StickyNote";
    return "IPM.Note";
}

// Turns separating semicolons into commas, e.g. "a@x; b@y" becomes "a@x, b@y". Semicolons inside
// quotes, angle brackets or parentheses stay. So does the one that closes a group after a
// top-level colon, as in "Team: a@x;".
std::string recipient_list(const std::string& recipients) {
    std::string out = recipients;
    bool quoted = false, group = false;
    int angle = 0, comment = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        const char c = out[i];
        if (quoted) {
            // A backslash inside quotes skips the next character, so an escaped quote does not end
            // the quoted part.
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

// ---- ItemImpl ----

namespace {

// Spooled attachments go from their files into the message file, never whole in memory.
platform::FileWriter writer_of(const MessageData& m) {
    // Captures the message by reference; it must outlive every call of the writer.
    return [&m](int fd) { write_message(m, fd); };
}

}  // namespace

void ItemImpl::mark_saved() {
    // Snapshot of edit_state that has_unsaved_edits compares against.
    saved_state_ = edit_state(data_);
}

bool ItemImpl::has_unsaved_edits() const {
    return edit_state(data_) != saved_state_;
}

platform::FileWriter ItemImpl::stored_writer() const {
    // A message is rewritten only for a change: otherwise its file goes as it is, so a
    // message from elsewhere keeps its structure (and its signature).
    if (file_ && !has_unsaved_edits()) {
        // relocate finds the file even if another writer renamed it. The file is opened and its
        // size read now, when the writer is made, not when it runs.
        if (auto now = store_->relocate(*file_)) {
            // Opened now: what is copied is the file found, whatever happens to its name.
            auto in = std::make_shared<platform::posix::Fd>(
                ::open(now->path.c_str(), O_RDONLY | O_CLOEXEC));
            struct stat st {};
            // A file that cannot be opened or examined throws kPermissionDenied at once.
            if (!*in || ::fstat(in->get(), &st) != 0)
                throw HostError(platform::err::kPermissionDenied,
                                "cannot read " + now->path.string() + ": " + std::strerror(errno));
            const auto size = static_cast<std::uint64_t>(st.st_size);
            // The shared descriptor stays open for as long as the writer exists; exactly the size
            // read above is copied.
            return [in, size, path = now->path.string()](int fd) {
                copy_file_bytes(in->get(), fd, size, path);
            };
        }
    }
    // Used for an unsaved item, one with edits, or one whose file relocate cannot find.
    return writer_of(data_);
}

ItemImpl::ItemImpl(std::shared_ptr<ApplicationImpl> app, MessageData data, MailStore* store,
                   FolderNode* folder, std::optional<MessageFile> file,
                   std::optional<FileStamp> read_as)
    : app_(std::move(app)),
      data_(std::move(data)),
      store_(store),
      folder_(folder),
      file_(std::move(file)) {
    // The caller's read_as stamp, taken when the file was read, is preferred to a fresh one.
    if (file_) stamp_ = read_as ? *read_as : stamp_of(file_->path);
    // Attachment keys are new for each object and each reread, not stored in the file.
    for (auto& a : data_.attachments) a.key = new_key();
    // A new object starts with no unsaved edits.
    mark_saved();
}

void ItemImpl::set_MessageClass(const std::string& v) {
    if (v.empty())
        throw HostError(platform::err::kInvalidProcedureCall, "Invalid procedure call or argument");
    data_.set_field("message-class", v);
}

void ItemImpl::set_Cc(const std::string& v) {
    // The Cc text is normalised by recipient_list before it is sealed.
    seal_chosen_cc(app_->profile().link_seal(), data_, recipient_list(v));
}

void ItemImpl::mark_read() {
    // Does nothing for an unsaved or gone item. mark_seen may rename the file, so file_ takes the
    // new name.
    if (!file_ || gone_ || !store_) return;
    if (auto now = store_->mark_seen(*file_)) file_ = std::move(now);
}

std::string ItemImpl::EntryID() const {
    // Empty for an unsaved or gone item.
    if (!file_ || gone_) return {};
    return store_->entry_id(*folder_, *file_);
}

std::shared_ptr<th::Folder> ItemImpl::Parent() {
    return app_->folder(store_, folder_);
}

std::shared_ptr<th::Attachments> ItemImpl::Attachments() {
    return make_attachments(shared_from_this());
}
std::shared_ptr<th::UserProperties> ItemImpl::UserProperties() {
    return make_user_properties(shared_from_this());
}
std::shared_ptr<th::FormDescription> ItemImpl::FormDescription() {
    return make_form_description(shared_from_this());
}

std::shared_ptr<th::Inspector> ItemImpl::GetInspector() {
    check_live();
    // An open inspector is reused; otherwise each call makes a new, not yet shown one.
    if (auto open = inspector.lock(); open && !open->closed()) return open;
    // An inspector that is not shown yet: the item's window as it would open.
    return std::make_shared<InspectorImpl>(app_, shared_from_this(), false);
}

void ItemImpl::Display(bool modal) {
    check_live();
    // Already open: nothing happens.
    if (auto open = inspector.lock(); open && !open->closed()) return;
    app_->open_inspector(shared_from_this(), modal);
}

void ItemImpl::Close(int save_mode) {
    // olSave saves first; a Write handler can still cancel that save.
    if (save_mode == th::olSave) Save();
    bool cancel = false;
    events_.fire([&](th::ItemEvents& s) { s.Close(cancel); });
    if (save_mode == th::olDiscard && file_ && !gone_) {
        // Forget what was not saved.
        try {
            // Rereads from wherever the file now is. On failure the edits stay and the failure is
            // only logged.
            if (auto now = store_->relocate(*file_)) file_ = now;
            const FileStamp read_as = stamp_of(file_->path);
            MessageData fresh = parse_message_file(file_->path);
            data_ = std::move(fresh);
            for (auto& a : data_.attachments) a.key = new_key();
            stamp_ = read_as;
            mark_saved();
        } catch (const std::exception& e) {
            app_->profile().log("message " + file_->path.string() +
                                " could not be read again to discard the edits: " + e.what());
        }
    }
    // The window closes in every save mode.
    if (auto open = inspector.lock()) open->close_window();
}

void ItemImpl::Save() {
    check_live();
    bool cancel = false;
    events_.fire([&](th::ItemEvents& s) { s.Write(cancel); });
    // A Write handler that sets cancel stops the save.
    if (cancel) return;
    write_to_store();
}

void ItemImpl::write_to_store() {
    check_live();
    // An existing file is replaced only when there are edits. A new item is added to its folder,
    // registered with the application and stamped.
    if (file_) {
        // Nothing changed: the file stays byte for byte as it is (signatures, the
        // structure a mail program gave it).
        if (!has_unsaved_edits()) return;
        replace_file(writer_of(data_));
    } else {
        file_ = store_->add(*folder_, false, writer_of(data_));
        app_->remember(shared_from_this());
        stamp_ = stamp_of(file_->path);
    }
    mark_saved();
    // Class() is checked first, since Complete() throws for anything but a task. An unchanged item
    // returned early above, so only a save with edits makes the next occurrence.
    if (Class() == th::olTask && Complete() && !data_.field("recurrence").empty())
        create_next_occurrence();
}

void ItemImpl::create_next_occurrence() {
    using namespace std::chrono;
    const std::string rule = to_lower(data_.field("recurrence"));
    long interval = 1;
    // Takes the number after "interval=" anywhere in the rule, at least 1.
    if (auto pos = rule.find("interval="); pos != std::string::npos)
        interval = std::max(1L, std::atol(rule.c_str() + pos + 9));
    auto advance = [&](platform::LocalTime t) {
        // Daily and weekly step by whole days. Yearly steps by years; any other rule by months.
        if (rule.starts_with("daily")) return t + days(interval);
        if (rule.starts_with("weekly")) return t + days(7 * interval);
        const auto day = floor<days>(t);
        year_month_day ymd(day);
        if (rule.starts_with("yearly")) {
            ymd = ymd + years(interval);
        } else {
            ymd = ymd + months(interval);
        }
        // A day past the month's end is clamped to the last day, e.g. Jan 31 plus one month gives
        // the last day of February. The time of day is kept.
        if (!ymd.ok()) ymd = ymd.year() / ymd.month() / last;
        return local_days(ymd) + (t - day);
    };
    MessageData next = data_;
    renew_identity(app_->profile().link_seal(), next);
    // The next occurrence gets a new identity and no Date, and is not complete. Its reminder moves
    // only if one is set, and its due date only if it parses.
    next.set_header("Date", "");
    next.set_field("complete", "");
    if (ReminderSet()) next.set_field("reminder-time", format_local_time(advance(ReminderTime())));
    if (auto due = parse_local_time(data_.field("due-date")))
        next.set_field("due-date", format_local_time(advance(*due)));
    store_->add(*folder_, false, writer_of(next));
    // The completed occurrence keeps its history but no longer recurs or reminds.
    data_.set_field("recurrence", "");
    data_.set_field("reminder-set", "0");
    // This item keeps its history but stops recurring and reminding, and is rewritten.
    replace_file(writer_of(data_));
    mark_saved();
}

void ItemImpl::replace_file(const platform::FileWriter& write) {
    // file_ takes the store's answer in every outcome.
    const auto done = store_->replace(*file_, stamp_, write);
    file_ = done.file;
    switch (done.outcome) {
        case MailStore::Outcome::Replaced:
            stamp_ = done.stamp;
            return;
        case MailStore::Outcome::Vanished:
            gone_ = true;
            // A vanished file marks the item gone.
            throw HostError(kObjectChanged,
                            "The item was moved or deleted by another program; the change was "
                            "not saved.");
        case MailStore::Outcome::ChangedElsewhere:
            // The stamp and data are kept, so the edits stay unsaved.
            throw HostError(kObjectChanged,
                            "The item was changed by another program since it was opened; the "
                            "change was not saved.");
    }
}

void ItemImpl::refresh_if_stale() {
    if (!file_ || gone_) return;
    const FileStamp now = stamp_of(file_->path);
    if (now == stamp_) return;
    // A negative size means the file is no longer at its path.
    if (now.size < 0) {
        // Another writer renamed (flagged), moved or deleted it.
        if (auto found = store_->relocate(*file_)) {
            file_ = found;
            // Found with the same stamp: only its name changed.
            if (stamp_of(file_->path) == stamp_) return;
        } else {
            gone_ = true;
            return;
        }
    }
    // Edits not saved yet stay; saving them replaces what the other writer wrote.
    if (has_unsaved_edits()) return;
    try {
        // The stamp is taken before parsing, so a write during the parse makes the next check
        // reload again.
        const FileStamp read_as = stamp_of(file_->path);
        data_ = parse_message_file(file_->path);
        for (auto& a : data_.attachments) a.key = new_key();
        stamp_ = read_as;
        mark_saved();
    } catch (const std::exception& e) {
        app_->profile().log("message " + file_->path.string() +
                            " could not be read again: " + e.what());
    }
}

void ItemImpl::Send() {
    app_->send(*this);
}

std::shared_ptr<th::Item> ItemImpl::Move(const std::shared_ptr<th::Folder>& destination) {
    check_live();
    auto* dest = dynamic_cast<FolderImpl*>(destination.get());
    // The destination must be a FolderImpl.
    if (!dest) throw HostError(platform::err::kObjectRequired, "Object required");
    // An unchanged message is copied byte for byte. The old file is removed only after the copy is
    // added, and the returned object is a new item for the moved file.
    const MessageFile moved = dest->store()->add(*dest->node(), false, stored_writer());
    if (file_) store_->remove(*file_);
    gone_ = true;
    return app_->item_for(dest->store(), dest->node(), moved);
}

void ItemImpl::Delete() {
    check_live();
    if (file_) {
        FolderNode* bin = store_->default_folder(th::olFolderDeletedItems);
        // Deleted Items keeps what is deleted elsewhere; deleting there is for good.
        if (bin && bin != folder_) store_->add(*bin, false, stored_writer());
        store_->remove(*file_);
    }
    // An item that was never saved is only marked gone.
    gone_ = true;
    if (auto open = inspector.lock()) open->close_window();
}

long ItemImpl::MeetingStatus() const {
    const long c = Class();
    if (c != th::olAppointment && c != th::olMeetingRequest) not_supported("MeetingStatus");
    // A missing field reads as 0.
    return std::atol(data_.field("meeting-status").c_str());
}

long ItemImpl::DelegationState() const {
    if (Class() != th::olTask) not_supported("DelegationState");
    return std::atol(data_.field("delegation-state").c_str());
}

platform::LocalTime ItemImpl::ReminderTime() const {
    // Used when the field is missing or does not parse.
    if (auto t = parse_local_time(data_.field("reminder-time"))) return *t;
    // Outlook's "none" date.
    return std::chrono::local_days(std::chrono::year(4501) / 1 / 1);
}

void ItemImpl::set_ReminderTime(platform::LocalTime v) {
    data_.set_field("reminder-time", format_local_time(v));
}

bool ItemImpl::Complete() const {
    if (Class() != th::olTask) not_supported("Complete");
    // Stored as "1" for complete and empty otherwise.
    return data_.field("complete") == "1";
}

void ItemImpl::set_Complete(bool v) {
    if (Class() != th::olTask) not_supported("Complete");
    data_.set_field("complete", v ? "1" : "");
}

}  // namespace mailhost
