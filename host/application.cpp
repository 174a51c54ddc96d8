// The application, its windows and the things that happen to them: opening, sending,
// reminders, options pages, add-ins, clicks and quitting.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "host/object_model.h"
#include "host/text_util.h"
#include "platform/com/com.h"
#include "platform/registry/registry.h"

// Passed to posix_spawn, so the mail program inherits this process's environment.
extern char** environ;

namespace mailhost {

using platform::HostError;

// Builds the Folders collection that NameSpaceImpl::Folders hands out.
std::shared_ptr<th::Folders> make_store_folders(std::shared_ptr<ApplicationImpl> app);

namespace {

// A live view rather than a copy: Count and Item read the application's explorer list on each
// call, so windows opened or closed later show up. Indexes are 1-based, so 0 or anything past
// Count throws.
class ExplorersImpl : public th::Explorers {
  public:
    explicit ExplorersImpl(std::shared_ptr<ApplicationImpl> app) : app_(std::move(app)) {}
    // Count is the list's current size, so an index that was valid may fail after a window closes.
    long Count() const override { return static_cast<long>(app_->explorers().size()); }
    std::shared_ptr<th::Explorer> Item(long index) override {
        if (index < 1 || index > Count())
            throw HostError(-2147352567, "Array index out of bounds.");
        return app_->explorers()[static_cast<size_t>(index - 1)];
    }

  private:
    std::shared_ptr<ApplicationImpl> app_;
};

// Like ExplorersImpl, but over the inspector list. Sinks registered through advise join the
// application's inspectors_events, which show_inspector fires NewInspector on.
class InspectorsImpl : public th::Inspectors {
  public:
    explicit InspectorsImpl(std::shared_ptr<ApplicationImpl> app) : app_(std::move(app)) {}
    long Count() const override { return static_cast<long>(app_->inspectors().size()); }
    std::shared_ptr<th::Inspector> Item(long index) override {
        if (index < 1 || index > Count())
            throw HostError(-2147352567, "Array index out of bounds.");
        return app_->inspectors()[static_cast<size_t>(index - 1)];
    }
    th::EventConnection advise(th::InspectorsEvents* sink) override {
        return app_->inspectors_events.advise(sink);
    }

  private:
    std::shared_ptr<ApplicationImpl> app_;
};

// Unlike the other collections, it holds its own vector, copied from the explorer when Selection
// is called. Later changes to the explorer's selection do not reach an instance already handed
// out.
class SelectionImpl : public th::Selection {
  public:
    explicit SelectionImpl(std::vector<std::shared_ptr<ItemImpl>> items)
        : items_(std::move(items)) {}
    long Count() const override { return static_cast<long>(items_.size()); }
    std::shared_ptr<th::Item> Item(long index) override {
        if (index < 1 || index > Count())
            throw HostError(-2147352567, "Array index out of bounds.");
        return items_[static_cast<size_t>(index - 1)];
    }

  private:
    std::vector<std::shared_ptr<ItemImpl>> items_;
};

// Lookups across the profile's stores. Every miss ends in the same not-found error rather than a
// null result.
class NameSpaceImpl : public th::NameSpace {
  public:
    explicit NameSpaceImpl(std::shared_ptr<ApplicationImpl> app) : app_(std::move(app)) {}
    // Only the default store is asked, and a store without a folder of that type throws.
    std::shared_ptr<th::Folder> GetDefaultFolder(int type) override {
        auto f = app_->default_folder(type);
        if (!f) throw HostError(-2147221233, "The operation failed. An object could not be found.");
        return f;
    }
    // Walks the stores in profile order, limited to the one whose id matches case-insensitively
    // when store_id is given. The first store that parses the entry id, finds the file and yields
    // an item wins. A hidden location, or a failure at any step, passes to the next store; only
    // when all stores fail does it throw.
    std::shared_ptr<th::Item> GetItemFromID(const std::string& entry_id,
                                            const std::string& store_id) override {
        for (auto& store : app_->profile().stores()) {
            if (!store_id.empty() && !iequals(store->info().id, store_id)) continue;
            auto loc = store->parse_entry_id(entry_id);
            if (!loc || loc->hidden) continue;
            if (auto file = store->find(*loc->folder, false, loc->unique))
                if (auto item = app_->item_for(store.get(), loc->folder, *file)) return item;
        }
        throw HostError(-2147221233, "The operation failed. An object could not be found.");
    }
    std::shared_ptr<th::Folder> GetFolderFromID(const std::string& entry_id,
                                                const std::string& store_id) override {
        for (auto& store : app_->profile().stores()) {
            if (!store_id.empty() && !iequals(store->info().id, store_id)) continue;
            // The first store that knows the entry id as a folder wins; no store match means the
            // not-found error.
            if (FolderNode* node = store->find_folder(entry_id))
                return app_->folder(store.get(), node);
        }
        throw HostError(-2147221233, "The operation failed. An object could not be found.");
    }
    std::shared_ptr<th::Folders> Folders() override { return make_store_folders(app_); }

  private:
    std::shared_ptr<ApplicationImpl> app_;
};

// Collects (prog id, title) pairs added by OptionsPagesAdd handlers; open_options_dialog returns
// them in the order added. Duplicates are kept, and an empty prog id throws without adding
// anything.
class PropertyPagesImpl : public th::PropertyPages {
  public:
    long Count() const override { return static_cast<long>(pages.size()); }
    void Add(const std::string& prog_id, const std::string& title) override {
        if (prog_id.empty())
            throw HostError(platform::err::kInvalidProcedureCall,
                            "Invalid procedure call or argument");
        pages.emplace_back(prog_id, title);
    }
    std::vector<std::pair<std::string, std::string>> pages;
};

class LanguageSettingsImpl : public th::LanguageSettings {
  public:
    explicit LanguageSettingsImpl(long id) : id_(id) {}
    // Every kind from 1 to 5 gets the same id, parsed from the profile's language setting; any
    // other kind throws.
    long LanguageID(int kind) const override {
        if (kind < 1 || kind > 5)
            throw HostError(platform::err::kInvalidProcedureCall,
                            "Invalid procedure call or argument");
        return id_;
    }

  private:
    long id_;
};

class COMAddInsImpl : public th::COMAddIns {
  public:
    explicit COMAddInsImpl(std::shared_ptr<ApplicationImpl> app) : app_(std::move(app)) {}
    long Count() const override { return static_cast<long>(app_->addins().size()); }
    std::shared_ptr<th::COMAddIn> Item(long index) override {
        if (index < 1 || index > Count())
            throw HostError(-2147352567, "Array index out of bounds.");
        return app_->addins()[static_cast<size_t>(index - 1)];
    }

  private:
    std::shared_ptr<ApplicationImpl> app_;
};

// Gives the editor window the same bar store, word_bars, that InspectorImpl::CommandBars uses.
class WordApplicationImpl : public th::WordApplication {
  public:
    explicit WordApplicationImpl(std::shared_ptr<ApplicationImpl> app) : app_(std::move(app)) {}
    std::shared_ptr<th::CommandBars> CommandBars() override { return app_->word_bars().view(); }

  private:
    std::shared_ptr<ApplicationImpl> app_;
};

class WordEditorImpl : public th::WordEditor {
  public:
    WordEditorImpl(std::shared_ptr<ApplicationImpl> app, std::shared_ptr<ItemImpl> item)
        : app_(std::move(app)), item_(std::move(item)) {}
    std::shared_ptr<th::WordApplication> Application() override {
        return std::make_shared<WordApplicationImpl>(app_);
    }
    // Reads the item's body on each call, so edits made after the editor was handed out show up.
    std::string Value() const override { return item_->Body(); }

  private:
    std::shared_ptr<ApplicationImpl> app_;
    std::shared_ptr<ItemImpl> item_;
};

// The item classes Send accepts. Appointments and tasks go out as requests built in send.
bool sendable(long cls) {
    return cls == th::olMail || cls == th::olAppointment || cls == th::olMeetingRequest ||
           cls == th::olTaskRequest || cls == th::olTask;
}

// Hands a message to a sendmail-compatible program on its standard input: no shell,
// the recipients come from the message's own headers (-t).
void run_sendmail(const std::string& program, const std::string& bytes) {
    // Both ends are close-on-exec. The child keeps only the read end, which dup2 copies onto its
    // standard input without the flag, and never inherits the write end. An inherited write end
    // would keep the child from ever seeing end of input.
    int pipefd[2];
    if (::pipe2(pipefd, O_CLOEXEC) != 0)
        throw HostError(platform::err::kPermissionDenied, "cannot start the mail program");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipefd[0], 0);
    // -t takes the recipients from the message's headers, and -i keeps a line holding a single dot
    // from ending the input early.
    std::vector<std::string> args{program, "-t", "-i"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn takes program as a path and does no PATH search, so the setting must name the
    // file itself.
    const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipefd[0]);
    // The read end was closed just above either way, so on a spawn failure only the write end is
    // left to close before throwing.
    if (rc != 0) {
        ::close(pipefd[1]);
        throw HostError(platform::err::kFileNotFound,
                        "cannot start " + program + ": " + std::strerror(rc));
    }
    // Short writes resume where they stopped and EINTR retries. Any other error, or a zero write,
    // stops the loop, and the shortfall is reported after the child is reaped.
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(pipefd[1], bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    ::close(pipefd[1]);
    // The write end was closed first because the child only sees end of input, and so only exits,
    // once it is closed; waiting with it open would hang.
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Fails when not every byte was written, when the child did not exit normally, or when it
    // exited non-zero.
    if (done < bytes.size() || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw HostError(platform::err::kPermissionDenied, program + " did not accept the message");
}

}  // namespace

// ---- InspectorImpl ----

InspectorImpl::InspectorImpl(std::shared_ptr<ApplicationImpl> app, std::shared_ptr<ItemImpl> item,
                             bool modal)
    : app_(std::move(app)), item_(std::move(item)), modal_(modal) {
    // The editor type is fixed at opening. Mail gets olEditorWord when word_is_editor says so;
    // otherwise an item with an HTML body gets the HTML editor and any other item gets plain text.
    if (item_->Class() == th::olMail && app_->word_is_editor()) {
        editor_type_ = th::olEditorWord;
    } else {
        editor_type_ = item_->HTMLBody().empty() ? th::olEditorText : th::olEditorHTML;
    }
}

// The bars come from one store shared by every window of the same kind, not from a per-window
// copy.
std::shared_ptr<th::CommandBars> InspectorImpl::CommandBars() {
    // A Word-edited mail window shows Word's own bars.
    return IsWordMail() ? app_->word_bars().view() : app_->inspector_bars().view();
}

std::shared_ptr<th::Item> InspectorImpl::CurrentItem() {
    return item_;
}

std::shared_ptr<th::WordEditor> InspectorImpl::WordEditor() {
    // Null for windows not using olEditorWord; otherwise a new wrapper each call, over the same
    // item.
    if (!IsWordMail()) return nullptr;
    return std::make_shared<WordEditorImpl>(app_, item_);
}

void InspectorImpl::Close(int save_mode) {
    // A closed window ignores further calls. The item closes with save_mode before the window's
    // Close event fires.
    if (closed_) return;
    item_->Close(save_mode);
    close_window();
}

void InspectorImpl::ShowModeless(const std::string& /*window_name*/) {
    // Apart from these two refusals it does nothing.
    if (closed_) throw HostError(platform::err::kObjectRequired, "The window has been closed.");
    if (modal_) throw HostError(401, "Can't show non-modal form when modal form is displayed");
}

// closed_ is set before the event, so a handler calling Close again returns at once.
// forget_inspector then drops the window from the list that ActiveInspector and Inspectors read.
void InspectorImpl::close_window() {
    if (closed_) return;
    closed_ = true;
    events_.fire([](th::InspectorEvents& s) { s.Close(); });
    app_->forget_inspector(this);
}

// ---- ExplorerImpl ----

std::shared_ptr<th::CommandBars> ExplorerImpl::CommandBars() {
    return app_->explorer_bars().view();
}

// A null folder is accepted as the non-folder view, but a non-null folder of another
// implementation throws. A BeforeFolderSwitch handler can cancel, leaving folder and selection
// untouched. Otherwise the selection empties on every switch, even to the same folder.
void ExplorerImpl::set_CurrentFolder(const std::shared_ptr<th::Folder>& folder) {
    auto target = std::dynamic_pointer_cast<FolderImpl>(folder);
    if (folder && !target) throw HostError(platform::err::kObjectRequired, "Object required");
    bool cancel = false;
    events_.fire([&](th::ExplorerEvents& s) { s.BeforeFolderSwitch(folder, cancel); });
    if (cancel) return;
    folder_ = target;
    selection_.clear();
}

void ExplorerImpl::show_non_folder_view() {
    set_CurrentFolder(nullptr);
}

std::shared_ptr<th::Selection> ExplorerImpl::Selection() {
    return std::make_shared<SelectionImpl>(selection_);
}

// Same order as the inspector's close: flag, Close event, then removal from the application's
// list.
void ExplorerImpl::Close() {
    if (closed_) return;
    closed_ = true;
    events_.fire([](th::ExplorerEvents& s) { s.Close(); });
    app_->forget_explorer(this);
}

// ---- ApplicationImpl ----

ApplicationImpl::ApplicationImpl(std::unique_ptr<Profile> profile) : profile_(std::move(profile)) {
    // Three separate bar files under the profile's commandbars directory, each seeded with its own
    // built-in bar names. The inspector and word stores share names but keep separate files.
    const auto bars = profile_->dir() / "commandbars";
    explorer_bars_ = std::make_unique<BarStore>(
        bars / "explorer.bars",
        std::vector<std::string>{"Menu Bar", "Standard", "Advanced", "Web"});
    inspector_bars_ = std::make_unique<BarStore>(
        bars / "inspector.bars",
        std::vector<std::string>{"Menu Bar", "Standard", "Formatting", "Help"});
    word_bars_ = std::make_unique<BarStore>(
        bars / "word.bars", std::vector<std::string>{"Menu Bar", "Standard", "Formatting", "Help"});
}

ApplicationImpl::~ApplicationImpl() = default;

std::shared_ptr<th::LanguageSettings> ApplicationImpl::LanguageSettings() {
    // atol gives 0 for a missing or non-numeric setting, and that 0 becomes the language id.
    return std::make_shared<LanguageSettingsImpl>(std::atol(profile_->setting("language").c_str()));
}

std::shared_ptr<th::Explorer> ApplicationImpl::ActiveExplorer() {
    // New windows are appended and closed ones removed, so the last entry is the most recently
    // opened window still open.
    return explorers_.empty() ? nullptr : explorers_.back();
}

std::shared_ptr<th::Inspector> ApplicationImpl::ActiveInspector() {
    return inspectors_.empty() ? nullptr : inspectors_.back();
}

std::shared_ptr<th::Explorers> ApplicationImpl::Explorers() {
    return std::make_shared<ExplorersImpl>(shared_from_this());
}
std::shared_ptr<th::Inspectors> ApplicationImpl::Inspectors() {
    return std::make_shared<InspectorsImpl>(shared_from_this());
}

// Finds item_type in the table and builds a new item with that message class in the default
// store's matching default folder. The store root is used when the store has no such folder.
std::shared_ptr<th::Item> ApplicationImpl::CreateItem(int item_type) {
    struct Kind {
        int type;
        const char* cls;
        int folder;
    };
    static const Kind kinds[] = {
        {th::olMailItem, "IPM.Note", th::olFolderDrafts},
        {th::olAppointmentItem, "IPM.Appointment", th::olFolderCalendar},
        {th::olContactItem, "IPM.Contact", th::olFolderContacts},
        {th::olTaskItem, "IPM.Task", th::olFolderTasks},
        {th::olJournalItem, "IPM.Activity", th::olFolderJournal},
        {5, "IPM.StickyNote", th::olFolderNotes},
        {th::olPostItem, "IPM.Post", th::olFolderInbox},
        {th::olDistributionListItem, "IPM.DistList", th::olFolderContacts},
    };
    for (const Kind& k : kinds) {
        if (k.type != item_type) continue;
        MailStore& store = profile_->default_store();
        FolderNode* node = store.default_folder(k.folder);
        if (!node) node = &store.root();
        return new_item(k.cls, &store, node);
    }
    // A type missing from the table throws instead of falling back to mail.
    throw HostError(platform::err::kInvalidProcedureCall, "Invalid procedure call or argument");
}

std::shared_ptr<th::Item> ApplicationImpl::CreateItemFromTemplate(
    const std::string& path, const std::shared_ptr<th::Folder>& folder) {
    // A template that fails to parse becomes an invalid-call error carrying the path and the
    // parser's reason.
    MessageData data;
    try {
        data = parse_message(read_all(path));
    } catch (const ParseError& e) {
        throw HostError(platform::err::kInvalidProcedureCall,
                        "Cannot open the template " + path + ": " + e.what());
    }
    MailStore* store = &profile_->default_store();
    FolderNode* node = store->default_folder(th::olFolderDrafts);
    // A folder that is not a FolderImpl is ignored, and the drafts folder of the default store is
    // kept.
    if (auto f = std::dynamic_pointer_cast<FolderImpl>(folder)) {
        store = f->store();
        node = f->node();
    }
    if (!node) node = &store->root();
    // The template's Message-ID and Date are emptied, so the new item does not carry them over.
    data.set_header("Message-ID", "");
    data.set_header("Date", "");
    auto item =
        std::make_shared<ItemImpl>(shared_from_this(), std::move(data), store, node, std::nullopt);
    return item;
}

std::shared_ptr<th::NameSpace> ApplicationImpl::GetNamespace(const std::string& type) {
    // Only "MAPI" is accepted, in any case.
    if (!iequals(type, "MAPI"))
        throw HostError(platform::err::kInvalidProcedureCall, "Invalid procedure call or argument");
    return std::make_shared<NameSpaceImpl>(shared_from_this());
}

std::shared_ptr<th::COMAddIns> ApplicationImpl::COMAddIns() {
    return std::make_shared<COMAddInsImpl>(shared_from_this());
}

std::shared_ptr<FolderImpl> ApplicationImpl::folder(MailStore* store, FolderNode* node) {
    return std::make_shared<FolderImpl>(shared_from_this(), store, node);
}

std::shared_ptr<FolderImpl> ApplicationImpl::default_folder(int type) {
    MailStore& store = profile_->default_store();
    FolderNode* node = store.default_folder(type);
    return node ? folder(&store, node) : nullptr;
}

// Items are cached by entry id. A cached item that is still alive and not gone is refreshed and
// returned, unless the refresh itself finds it gone. Otherwise the file is relocated, read and
// parsed anew. A vanished file is logged, and an unreadable one is reported to the profile; both
// give null rather than throwing.
std::shared_ptr<ItemImpl> ApplicationImpl::item_for(MailStore* store, FolderNode* node,
                                                    const MessageFile& file) {
    const std::string id = store->entry_id(*node, file);
    if (auto it = cache_.find(id); it != cache_.end()) {
        if (auto live = it->second.lock(); live && !live->gone()) {
            live->refresh_if_stale();
            if (!live->gone()) return live;
        }
    }
    // Another program may have renamed (flagged) or moved the message since it was
    // listed: it is found again by its unique part; one that is gone is skipped.
    const auto now = store->relocate(file);
    if (!now) {
        profile_->log("message " + file.path.string() +
                      " vanished before it was read (moved or deleted by another program); "
                      "skipped");
        return nullptr;
    }
    MessageData data;
    // Taken before the read: a replace in between then reads as a change elsewhere.
    const FileStamp read_as = stamp_of(now->path);
    try {
        data = parse_message(read_all(now->path));
    } catch (const ParseError& e) {
        profile_->report_unreadable(now->path, e.what());
        return nullptr;
    } catch (const HostError& e) {
        profile_->report_unreadable(now->path, e.description);
        return nullptr;
    }
    auto item =
        std::make_shared<ItemImpl>(shared_from_this(), std::move(data), store, node, *now, read_as);
    // The cache is read through lock above, so it holds weak references and keeps no item alive.
    cache_[id] = item;
    return item;
}

// Only here are expired entries swept, so item_for leaves dead entries in place until the next
// remember.
void ApplicationImpl::remember(const std::shared_ptr<ItemImpl>& item) {
    if (!item->EntryID().empty()) cache_[item->EntryID()] = item;
    std::erase_if(cache_, [](const auto& e) { return e.second.expired(); });
}

// A new item has only its message class set and no message file.
std::shared_ptr<ItemImpl> ApplicationImpl::new_item(const std::string& message_class,
                                                    MailStore* store, FolderNode* node) {
    MessageData data;
    data.set_field("message-class", message_class);
    return std::make_shared<ItemImpl>(shared_from_this(), std::move(data), store, node,
                                      std::nullopt);
}

std::shared_ptr<ExplorerImpl> ApplicationImpl::open_explorer(std::shared_ptr<FolderImpl> folder) {
    auto explorer = std::make_shared<ExplorerImpl>(shared_from_this(), std::move(folder));
    explorers_.push_back(explorer);
    return explorer;
}

std::shared_ptr<InspectorImpl> ApplicationImpl::open_inspector(
    const std::shared_ptr<ItemImpl>& item, bool modal) {
    // One window per item: an open inspector is returned as it is, with no new events, and the
    // modal argument is then ignored.
    if (auto open = item->inspector.lock(); open && !open->closed()) return open;
    auto inspector = std::make_shared<InspectorImpl>(shared_from_this(), item, modal);
    inspectors_.push_back(inspector);
    item->inspector = inspector;
    show_inspector(inspector, *item);
    return inspector;
}

void ApplicationImpl::show_inspector(const std::shared_ptr<InspectorImpl>& inspector,
                                     ItemImpl& item) {
    // NewInspector fires before the item's Open. A handler cancelling Open closes the window
    // again, firing Close, and open_inspector still returns that closed window.
    inspectors_events.fire([&](th::InspectorsEvents& s) { s.NewInspector(inspector); });
    bool cancel = false;
    item.events().fire([&](th::ItemEvents& s) { s.Open(cancel); });
    if (cancel) inspector->close_window();
}

void ApplicationImpl::forget_inspector(InspectorImpl* inspector) {
    std::erase_if(inspectors_, [inspector](const auto& i) { return i.get() == inspector; });
}

void ApplicationImpl::forget_explorer(ExplorerImpl* explorer) {
    std::erase_if(explorers_, [explorer](const auto& e) { return e.get() == explorer; });
}

// Reads a DWORD from the current user's hive, under a key built from the major part of the
// profile's version setting. For example, "11.2" gives "11", and an empty major part gives "9".
// The four bytes are read little-endian.
bool ApplicationImpl::word_is_editor() const {
    const std::string version = profile_->setting("version");
    const std::string major = version.substr(0, version.find('.'));
    const std::string key = "Software\\Microsoft\\Office\\" +
                            (major.empty() ? std::string("9") : major) +
                            ".0\\Outlook\\Options\\Mail";
    namespace reg = platform::registry;
    reg::Key k;
    if (reg::RegOpenKey(reg::HKEY_CURRENT_USER, key, k) != reg::ERROR_SUCCESS) return false;
    reg::Value v;
    if (reg::read_value(k, "EditorPreference", v) != reg::ERROR_SUCCESS ||
        v.type != reg::REG_DWORD || v.data.size() < 4)
        return false;
    const std::uint32_t pref = static_cast<std::uint32_t>(v.data[0]) |
                               (static_cast<std::uint32_t>(v.data[1]) << 8) |
                               (static_cast<std::uint32_t>(v.data[2]) << 16) |
                               (static_cast<std::uint32_t>(v.data[3]) << 24);
    // Only these three exact values count. A missing key or value, another type, fewer than four
    // bytes or any other value means false.
    return pref == 0x10001 || pref == 0x20001 || pref == 0x30001;
}

void ApplicationImpl::send(ItemImpl& item) {
    item.check_live();
    const long cls = item.Class();
    // Classes outside sendable are refused before any event fires.
    if (!sendable(cls)) not_supported("Send");
    auto self = item.shared_from_this();
    bool cancel = false;
    // What goes out: the item itself, or for an appointment (a meeting) and a task (an
    // assignment) the request made from it, which is what ItemSend then sees.
    std::shared_ptr<ItemImpl> outgoing = self;
    if (cls == th::olAppointment || cls == th::olTask) {
        // An appointment's own Send fires and can cancel before anything changes. A task does not
        // fire its item's Send; only ItemSend sees its request.
        if (cls == th::olAppointment) {
            item.events().fire([&](th::ItemEvents& s) { s.Send(cancel); });
            if (cancel) return;
            item.data().set_field("meeting-status", "1");
        } else {
            item.data().set_field("delegation-state", "1");
        }
        // The organiser's copy stays in its folder, saved as a request went out.
        item.Save();
        // The request is a copy of the data just saved, with the request's class and an emptied
        // Message-ID.
        MessageData request = item.data();
        request.set_field("message-class", cls == th::olAppointment ? "IPM.Schedule.Meeting.Request"
                                                                    : "IPM.TaskRequest");
        request.set_header("Message-ID", "");
        outgoing = std::make_shared<ItemImpl>(shared_from_this(), std::move(request), item.store(),
                                              item.folder(), std::nullopt);
    } else {
        item.events().fire([&](th::ItemEvents& s) { s.Send(cancel); });
        if (cancel) return;
    }
    // A cancel here comes after the organiser's copy of an appointment or task was already saved.
    events_.fire([&](th::ApplicationEvents& s) { s.ItemSend(outgoing, cancel); });
    if (cancel) return;

    MessageData out = outgoing->data();
    if (out.header("From").empty()) {
        const std::string address = profile_->setting("user-address");
        const std::string name = profile_->setting("user-name");
        if (!address.empty())
            out.set_header("From", name.empty() ? address : "\"" + name + "\" <" + address + ">");
    }
    // Date is always replaced with the sending time, whatever the item held.
    out.set_header("Date", rfc5322_date_now());
    const std::string bytes = write_message(out);

    // Filed first, so the message is kept whatever the mail program does with it.
    MailStore& store = profile_->default_store();
    // The default store's root takes the copy when there is no Sent Items folder.
    FolderNode* sent = store.default_folder(th::olFolderSentMail);
    if (!sent) sent = &store.root();
    store.add(*sent, false, bytes);
    // Only a plain send consumes the item. Its file is removed, a failure there being ignored
    // since the copy is filed, and the item is marked gone. A request leaves the organiser's copy
    // in its folder.
    if (outgoing == self) {
        if (item.file()) {
            try {
                item.store()->remove(*item.file());
            } catch (const HostError&) {
            }
        }
        item.mark_gone();
    }
    outgoing->mark_gone();
    // Without a sendmail setting the message is only filed. A failure is logged with the subject
    // and not thrown, since the message is already in Sent Items.
    if (const std::string program = profile_->setting("sendmail"); !program.empty()) {
        try {
            run_sendmail(program, bytes);
        } catch (const HostError& e) {
            profile_->log("sending \"" + out.header("Subject") +
                          "\" failed; it is in Sent Items: " + e.description);
        }
    }
    // The item's window, if any, closes last, after filing and sending.
    if (auto open = item.inspector.lock()) open->close_window();
}

// Walks the folder tree of each default store depth-first through a stack. Only folders whose
// container class starts with "ipf.task", in any case, are listed. Each task with a reminder set,
// not complete and due at or before now fires Reminder once; the return value counts them.
int ApplicationImpl::fire_reminders(platform::LocalTime now) {
    int fired = 0;
    for (auto& store_ptr : profile_->stores()) {
        MailStore* store = store_ptr.get();
        if (!store->info().is_default) continue;
        std::vector<FolderNode*> todo{&store->root()};
        while (!todo.empty()) {
            FolderNode* node = todo.back();
            todo.pop_back();
            for (auto& c : node->children) todo.push_back(c.get());
            if (!lower_ascii(node->container_class).starts_with("ipf.task")) continue;
            for (const MessageFile& f : store->list(*node, false)) {
                auto item = item_for(store, node, f);
                if (!item || item->Class() != th::olTask || !item->ReminderSet() ||
                    item->Complete())
                    continue;
                const auto due = item->ReminderTime();
                if (due > now) continue;
                ++fired;
                events_.fire([&](th::ApplicationEvents& s) { s.Reminder(item); });
                // Dismissed once raised, unless a handler moved the reminder on.
                if (!item->gone() && item->ReminderSet() && item->ReminderTime() == due) {
                    // The cleared flag is written to the store, and a failing write is logged
                    // instead of stopping the walk.
                    item->set_ReminderSet(false);
                    try {
                        item->write_to_store();
                    } catch (const HostError& e) {
                        profile_->log("cannot dismiss a reminder: " + e.description);
                    }
                }
            }
        }
    }
    return fired;
}

std::vector<std::pair<std::string, std::string>> ApplicationImpl::open_options_dialog() {
    auto pages = std::make_shared<PropertyPagesImpl>();
    // Handlers share one PropertyPagesImpl, so every handler's pages end up in the one list
    // returned.
    events_.fire([&](th::ApplicationEvents& s) { s.OptionsPagesAdd(pages); });
    return pages->pages;
}

// Clicks need a visible button whose on_action has the form "!<prog id>": "!<Ab.Cd>" gives
// "Ab.Cd". At least one add-in with that prog id, compared case-insensitively, must be connected.
// Otherwise nothing is delivered and the result is false.
bool ApplicationImpl::click(BarStore& store, const std::string& tag) {
    auto button = store.find_control(tag);
    if (!button || !button->props().visible) return false;
    const std::string action = button->props().on_action;
    if (!action.starts_with("!<") || !action.ends_with(">")) return false;
    const std::string prog_id = action.substr(2, action.size() - 3);
    const bool connected = std::any_of(addins_.begin(), addins_.end(), [&](const auto& a) {
        return a->Connect() && iequals(a->ProgId(), prog_id);
    });
    if (!connected) return false;
    // Every sink holding a button with this tag, in any window, hears the click once.
    auto sinks_now = [&] {
        std::vector<th::CommandBarButtonEvents*> out;
        for (BarStore* s : {explorer_bars_.get(), inspector_bars_.get(), word_bars_.get()}) {
            for (auto& bar : s->bars()) {
                for (auto& c : bar->controls()) {
                    if (c->props().tag != tag) continue;
                    for (auto* sink : c->events().sinks())
                        if (std::find(out.begin(), out.end(), sink) == out.end())
                            out.push_back(sink);
                }
            }
        }
        return out;
    };
    // The sinks are taken once up front, so a sink added by a handler during the click is not
    // called this time.
    const std::vector<th::CommandBarButtonEvents*> seen = sinks_now();
    bool delivered = false;
    for (auto* sink : seen) {
        // A handler may let go of another sink (or delete its button); that one may be
        // gone already and hears nothing more.
        const auto live = sinks_now();
        if (std::find(live.begin(), live.end(), sink) == live.end()) continue;
        bool cancel_default = false;
        try {
            sink->Click(button, cancel_default);
            delivered = true;
        } catch (...) {
            // A handler must return normally; the host goes on.
            delivered = true;
        }
    }
    // True when at least one sink was called, including one whose handler threw; false when no
    // sink held the tag.
    return delivered;
}

void ApplicationImpl::quit() {
    // Only the first call does anything. The Quit event comes first, then add-ins unload, then
    // each bar store saves, each failure logged separately.
    if (!running_) return;
    events_.fire([](th::ApplicationEvents& s) { s.Quit(); });
    unload_addins();
    for (BarStore* s : {explorer_bars_.get(), inspector_bars_.get(), word_bars_.get()}) {
        try {
            s->save();
        } catch (const HostError& e) {
            profile_->log("cannot keep the toolbars: " + e.description);
        }
    }
    // Windows go without events: nobody listens any more.
    inspectors_.clear();
    explorers_.clear();
    running_ = false;
}

}  // namespace mailhost
