// The application: its items, folders, windows it opens and closes, its options pages,
// add-ins and quitting.
#include <algorithm>
#include <cstdlib>

#include "host/model/object_model.h"
#include "host/store/text_util.h"
#include "platform/com/com.h"
#include "platform/mailapi/property_page.h"
#include "platform/registry/registry.h"

namespace mailhost {

using platform::HostError;

namespace {

// Collects, in order, the ProgID and title pairs that OptionsPagesAdd handlers add. An empty
// ProgID is refused; empty titles and duplicates are kept.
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

// Returns the same id for every kind from 1 to 5; any other kind throws.
class LanguageSettingsImpl : public th::LanguageSettings {
  public:
    explicit LanguageSettingsImpl(long id) : id_(id) {}
    long LanguageID(int kind) const override {
        if (kind < 1 || kind > 5)
            throw HostError(platform::err::kInvalidProcedureCall,
                            "Invalid procedure call or argument");
        return id_;
    }

  private:
    long id_;
};

// A live view of the application's add-in list: Count and Item read addins() on each call. Item
// counts from 1, so with three add-ins indexes 1 to 3 are valid and 0 or 4 throws.
class COMAddInsImpl : public th::COMAddIns {
  public:
    explicit COMAddInsImpl(std::shared_ptr<ApplicationImpl> app) : app_(std::move(app)) {}
    long Count() const override { return static_cast<long>(app_->addins().size()); }
    std::shared_ptr<th::COMAddIn> Item(long index) override {
        if (index < 1 || index > Count())
            throw HostError(th::DISP_E_EXCEPTION, "Array index out of bounds.");
        return app_->addins()[static_cast<size_t>(index - 1)];
    }

  private:
    std::shared_ptr<ApplicationImpl> app_;
};

}  // namespace

// ---- ApplicationImpl ----

ApplicationImpl::ApplicationImpl(std::unique_ptr<Profile> profile) : profile_(std::move(profile)) {
    // Three toolbar stores under the profile's commandbars directory, each with its own default
    // bar names. quit saves all three.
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
    // atol gives 0 for a missing or non-numeric setting and reads only the leading digits, so
    // "1033x" gives 1033.
    return std::make_shared<LanguageSettingsImpl>(std::atol(profile_->setting("language").c_str()));
}

// The window at the back of the list is the active one: new windows are appended, and
// activate_inspector moves an inspector to the back. An empty list gives null.
std::shared_ptr<th::Explorer> ApplicationImpl::ActiveExplorer() {
    return explorers_.empty() ? nullptr : explorers_.back();
}

std::shared_ptr<th::Inspector> ApplicationImpl::ActiveInspector() {
    return inspectors_.empty() ? nullptr : inspectors_.back();
}

std::shared_ptr<th::Explorers> ApplicationImpl::Explorers() {
    return make_explorers(shared_from_this());
}
std::shared_ptr<th::Inspectors> ApplicationImpl::Inspectors() {
    return make_inspectors(shared_from_this());
}

// Looks the type up in the table. The new item gets that row's message class and is placed in the
// row's default folder of the default store, or in the store's root when that folder does not
// exist. A type not in the table throws. new_item puts the item in no cache.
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
    throw HostError(platform::err::kInvalidProcedureCall, "Invalid procedure call or argument");
}

std::shared_ptr<th::Item> ApplicationImpl::CreateItemFromTemplate(
    const std::string& path, const std::shared_ptr<th::Folder>& folder) {
    MessageData data;
    try {
        // Only ParseError is turned into an invalid-call error naming the path; any other
        // exception passes through.
        data = parse_message_file(path);
    } catch (const ParseError& e) {
        throw HostError(platform::err::kInvalidProcedureCall,
                        "Cannot open the template " + path + ": " + e.what());
    }
    MailStore* store = &profile_->default_store();
    FolderNode* node = store->default_folder(th::olFolderDrafts);
    // A folder that is not a FolderImpl, null included, leaves the default store's drafts folder
    // in place.
    if (auto f = std::dynamic_pointer_cast<FolderImpl>(folder)) {
        store = f->store();
        node = f->node();
    }
    if (!node) node = &store->root();
    // Both headers are set empty, so the new item does not carry the template's Message-ID or
    // Date.
    data.set_header("Message-ID", "");
    data.set_header("Date", "");
    auto item =
        std::make_shared<ItemImpl>(shared_from_this(), std::move(data), store, node, std::nullopt);
    return item;
}

std::shared_ptr<th::NameSpace> ApplicationImpl::GetNamespace(const std::string& type) {
    // Accepts only "MAPI", in any letter case.
    if (!iequals(type, "MAPI"))
        throw HostError(platform::err::kInvalidProcedureCall, "Invalid procedure call or argument");
    return make_name_space(shared_from_this());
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

// Returns the single live item for a message, trying three sources in order: the cache under its
// entry id, then an item held under an earlier name of a replaced message, then a fresh read of
// the file.
std::shared_ptr<ItemImpl> ApplicationImpl::item_for(MailStore* store, FolderNode* node,
                                                    const MessageFile& file) {
    const std::string id = store->entry_id(*node, file);
    if (auto it = cache_.find(id); it != cache_.end()) {
        // A cached item counts only if it is still alive and not gone. refresh_if_stale can itself
        // make it gone, so that is checked again.
        if (auto live = it->second.lock(); live && !live->gone()) {
            live->refresh_if_stale();
            if (!live->gone()) return live;
        }
    }
    // A message this session replaced has a new name; its item, held under the old
    // one, follows it.
    for (auto earlier = store->replaced_from(file); earlier;
         earlier = store->replaced_from(*earlier)) {
        auto it = cache_.find(store->entry_id(*node, *earlier));
        if (it == cache_.end()) continue;
        auto live = it->second.lock();
        if (!live || live->gone()) continue;
        live->refresh_if_stale();
        if (live->gone()) break;
        cache_[id] = live;
        return live;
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
        data = parse_message_file(now->path);
    } catch (const ParseError& e) {
        // An unreadable file is reported to the profile and gives null, as a vanished one does, so
        // callers must handle null.
        profile_->report_unreadable(now->path, e.what());
        return nullptr;
    } catch (const HostError& e) {
        profile_->report_unreadable(now->path, e.description);
        return nullptr;
    }
    auto item =
        std::make_shared<ItemImpl>(shared_from_this(), std::move(data), store, node, *now, read_as);
    cache_[id] = item;
    return item;
}

// Makes the item for a message the caller has already parsed. A live cached item wins and the
// given data is dropped. Unlike item_for, it neither refreshes the cached item nor follows
// replaced names.
std::shared_ptr<ItemImpl> ApplicationImpl::item_from_read(MailStore* store, FolderNode* node,
                                                          const MessageFile& file,
                                                          const MessageData& data,
                                                          const FileStamp& read_as) {
    const std::string id = store->entry_id(*node, file);
    if (auto it = cache_.find(id); it != cache_.end())
        if (auto live = it->second.lock(); live && !live->gone()) return live;
    auto item = std::make_shared<ItemImpl>(shared_from_this(), data, store, node, file, read_as);
    cache_[id] = item;
    // A folder run hands out thousands of messages one after the other.
    std::erase_if(cache_, [](const auto& e) { return e.second.expired(); });
    return item;
}

void ApplicationImpl::remember(const std::shared_ptr<ItemImpl>& item) {
    // An item without an entry id, such as one not yet saved, is not cached.
    if (!item->EntryID().empty()) cache_[item->EntryID()] = item;
    std::erase_if(cache_, [](const auto& e) { return e.second.expired(); });
}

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
    // One inspector per item: an inspector still open is returned as it is, and modal is ignored.
    if (auto open = item->inspector.lock(); open && !open->closed()) return open;
    auto inspector = std::make_shared<InspectorImpl>(shared_from_this(), item, modal);
    inspectors_.push_back(inspector);
    // A weak reference, so the item does not keep its inspector alive.
    item->inspector = inspector;
    show_inspector(inspector, *item);
    return inspector;
}

void ApplicationImpl::show_inspector(const std::shared_ptr<InspectorImpl>& inspector,
                                     ItemImpl& item) {
    // NewInspector fires before Open. A handler that sets cancel in Open closes the window, yet
    // open_inspector still returns that inspector.
    inspectors_events.fire([&](th::InspectorsEvents& s) { s.NewInspector(inspector); });
    bool cancel = false;
    item.events().fire([&](th::ItemEvents& s) { s.Open(cancel); });
    if (cancel) inspector->close_window();
}

void ApplicationImpl::forget_inspector(InspectorImpl* inspector) {
    std::erase_if(inspectors_, [inspector](const auto& i) { return i.get() == inspector; });
}

void ApplicationImpl::activate_inspector(const InspectorImpl& inspector) {
    auto it = std::find_if(inspectors_.begin(), inspectors_.end(),
                           [&](const auto& i) { return i.get() == &inspector; });
    // rotate moves the inspector to the back and keeps the others in order: [A, B, C] with A
    // activated becomes [B, C, A], so ActiveInspector returns A.
    if (it != inspectors_.end()) std::rotate(it, it + 1, inspectors_.end());
}

void ApplicationImpl::forget_explorer(ExplorerImpl* explorer) {
    std::erase_if(explorers_, [explorer](const auto& e) { return e.get() == explorer; });
}

// The key uses the major part of the version setting: "10.2" gives "10" and the segment "10.0",
// while an empty setting gives "9.0". A missing key, a missing value, a non-DWORD value or a short
// value all give false. Only the three listed values give true.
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
    return pref == 0x10001 || pref == 0x20001 || pref == 0x30001;
}

std::vector<std::pair<std::string, std::string>> ApplicationImpl::open_options_dialog() {
    auto pages = std::make_shared<PropertyPagesImpl>();
    // Handlers of OptionsPagesAdd fill pages. When a forms UI exists, each page is shown modally
    // in turn. The list is returned whether or not the pages were shown.
    events_.fire([&](th::ApplicationEvents& s) { s.OptionsPagesAdd(pages); });
    // Each page in turn, as the dialog's tabs; a page writes its values on its own OK.
    if (ui_->forms) {
        for (const auto& [prog_id, title] : pages->pages) {
            try {
                auto page = platform::com::create<th::PropertyPage>(prog_id);
                ui_->forms->show_modal(page->PageForm());
            } catch (const HostError& e) {
                profile_->log("cannot show the options page " + title + ": " + e.description);
            }
        }
    }
    return pages->pages;
}

void ApplicationImpl::quit() {
    // running_ makes a second call return at once.
    if (!running_) return;
    events_.fire([](th::ApplicationEvents& s) { s.Quit(); });
    // Add-ins are unloaded after the Quit event, while the windows are still open.
    unload_addins();
    // Waiting reminders hold their items, and items hold the application.
    due_reminders_.clear();
    // A store that fails to save is logged, and the remaining stores are still saved.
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
