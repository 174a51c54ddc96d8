#pragma once
// The host's object model over the profile's stores: the classes behind the
// interfaces of platform/mailapi/outlook.h.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/model/command_bars.h"
#include "host/store/message.h"
#include "host/store/store.h"
#include "platform/com/com.h"
#include "platform/mailapi/outlook.h"

namespace mailhost {

class ApplicationImpl;
class ItemImpl;
class InspectorImpl;
class ExplorerImpl;
class FolderImpl;

// Class number of a message class ("IPM.Note.Custom" -> 43).
long class_of(const std::string& message_class);
// The message class new items of a folder's container class get.
std::string default_message_class(const std::string& container_class);
// Recipients as the object model writes them ("a@x.org; Bob <b@x.org>") as an address
// list ("a@x.org, Bob <b@x.org>"); semicolons in quotes, brackets and groups stay.
std::string recipient_list(const std::string& recipients);

[[noreturn]] void not_supported(const char* member);
[[noreturn]] void moved_or_deleted();

// The collections and parts of an item and a profile, each made in the file of its
// concern.
std::shared_ptr<th::Attachments> make_attachments(std::shared_ptr<ItemImpl> item);
std::shared_ptr<th::UserProperties> make_user_properties(std::shared_ptr<ItemImpl> item);
std::shared_ptr<th::FormDescription> make_form_description(std::shared_ptr<ItemImpl> item);
// The top folders of every store.
std::shared_ptr<th::Folders> make_store_folders(std::shared_ptr<ApplicationImpl> app);
std::shared_ptr<th::Explorers> make_explorers(std::shared_ptr<ApplicationImpl> app);
std::shared_ptr<th::Inspectors> make_inspectors(std::shared_ptr<ApplicationImpl> app);
std::shared_ptr<th::NameSpace> make_name_space(std::shared_ptr<ApplicationImpl> app);

class ItemImpl : public th::Item, public std::enable_shared_from_this<ItemImpl> {
  public:
    // `read_as`: the file's stamp taken before it was read (taken now when absent).
    ItemImpl(std::shared_ptr<ApplicationImpl> app, MessageData data, MailStore* store,
             FolderNode* folder, std::optional<MessageFile> file,
             std::optional<FileStamp> read_as = std::nullopt);

    long Class() const override { return class_of(data_.message_class()); }
    std::string MessageClass() const override { return data_.message_class(); }
    void set_MessageClass(const std::string& v) override;
    std::string EntryID() const override;
    std::shared_ptr<th::Folder> Parent() override;
    std::string Subject() const override { return data_.header("Subject"); }
    void set_Subject(const std::string& v) override { data_.set_header("Subject", v); }
    std::string Body() const override { return data_.body; }
    void set_Body(const std::string& v) override { data_.body = v; }
    std::string HTMLBody() const override { return data_.html; }
    void set_HTMLBody(const std::string& v) override { data_.html = v; }
    std::string To() const override { return data_.header("To"); }
    void set_To(const std::string& v) override { data_.set_header("To", recipient_list(v)); }
    // Cc as the person typed it in the item's window (the add-ins' model has To only).
    // Only a Cc chosen here goes out: one that came with a received message is dropped.
    std::string Cc() const { return data_.header("Cc"); }
    void set_Cc(const std::string& v);
    std::string SentOnBehalfOfName() const override { return data_.field("sent-on-behalf-of"); }
    void set_SentOnBehalfOfName(const std::string& v) override {
        data_.set_field("sent-on-behalf-of", v);
    }
    std::string BillingInformation() const override { return data_.field("billing-information"); }
    void set_BillingInformation(const std::string& v) override {
        data_.set_field("billing-information", v);
    }
    std::string Mileage() const override { return data_.field("mileage"); }
    void set_Mileage(const std::string& v) override { data_.set_field("mileage", v); }
    std::shared_ptr<th::Attachments> Attachments() override;
    std::shared_ptr<th::UserProperties> UserProperties() override;
    std::shared_ptr<th::FormDescription> FormDescription() override;
    std::shared_ptr<th::Inspector> GetInspector() override;
    void Display(bool modal) override;
    void Close(int save_mode) override;
    void Save() override;
    void Send() override;
    std::shared_ptr<th::Item> Move(const std::shared_ptr<th::Folder>& destination) override;
    void Delete() override;
    long MeetingStatus() const override;
    long DelegationState() const override;
    bool ReminderSet() const override { return data_.field("reminder-set") == "1"; }
    void set_ReminderSet(bool v) override { data_.set_field("reminder-set", v ? "1" : "0"); }
    platform::LocalTime ReminderTime() const override;
    void set_ReminderTime(platform::LocalTime v) override;
    bool Complete() const override;
    void set_Complete(bool v) override;
    th::EventConnection advise(th::ItemEvents* sink) override { return events_.advise(sink); }

    // The host's side.
    MessageData& data() { return data_; }
    const MessageData& data() const { return data_; }
    ApplicationImpl& app() { return *app_; }
    MailStore* store() const { return store_; }
    FolderNode* folder() const { return folder_; }
    const std::optional<MessageFile>& file() const { return file_; }
    // The person has read it: marked so in its store (a message not yet saved has no mark).
    void mark_read();
    bool gone() const { return gone_; }
    void check_live() const {
        if (gone_) moved_or_deleted();
    }
    // Writes the item to its folder without raising events.
    void write_to_store();
    // Re-reads the file when another writer replaced it and nothing here is unsaved.
    void refresh_if_stale();
    void mark_gone() { gone_ = true; }
    std::uint64_t new_key() { return ++last_key_; }
    const th::EventSource<th::ItemEvents>& events() const { return events_; }
    std::weak_ptr<InspectorImpl> inspector;

  private:
    void create_next_occurrence();
    // Replaces the item's file unless another program changed it since it was read
    // (then HostError kObjectChanged, the edits kept in memory).
    void replace_file(const platform::FileWriter& write);
    std::shared_ptr<ApplicationImpl> app_;
    MessageData data_;
    MailStore* store_;
    FolderNode* folder_;
    std::optional<MessageFile> file_;
    FileStamp stamp_;
    // What the stored message holds, to tell whether this item has unsaved edits.
    std::string saved_state_;
    void mark_saved();
    bool has_unsaved_edits() const;
    // Writes the message as it goes to another folder.
    platform::FileWriter stored_writer() const;
    bool gone_ = false;
    std::uint64_t last_key_ = 0;
    th::EventSource<th::ItemEvents> events_;
};

class FolderImpl : public th::Folder {
  public:
    FolderImpl(std::shared_ptr<ApplicationImpl> app, MailStore* store, FolderNode* node)
        : app_(std::move(app)), store_(store), node_(node) {}
    std::string Name() const override { return node_->name; }
    std::string EntryID() const override { return node_->id; }
    std::string StoreID() const override { return store_->info().id; }
    std::shared_ptr<th::Folder> Parent() override;
    std::shared_ptr<th::Folders> Folders() override;
    std::shared_ptr<th::Items> Items() override;

    MailStore* store() const { return store_; }
    FolderNode* node() const { return node_; }

  private:
    std::shared_ptr<ApplicationImpl> app_;
    MailStore* store_;
    FolderNode* node_;
};

class InspectorImpl : public th::Inspector, public std::enable_shared_from_this<InspectorImpl> {
  public:
    InspectorImpl(std::shared_ptr<ApplicationImpl> app, std::shared_ptr<ItemImpl> item, bool modal);
    std::shared_ptr<th::CommandBars> CommandBars() override;
    std::shared_ptr<th::Item> CurrentItem() override;
    int EditorType() const override { return editor_type_; }
    bool IsWordMail() const override {
        return editor_type_ == th::olEditorWord && item_->Class() == th::olMail;
    }
    std::shared_ptr<th::WordEditor> WordEditor() override;
    void Close(int save_mode) override;
    void ShowModeless(const std::string& window_name) override;
    th::EventConnection advise(th::InspectorEvents* sink) override { return events_.advise(sink); }

    bool closed() const { return closed_; }
    bool modal() const { return modal_; }
    std::shared_ptr<ItemImpl> item() const { return item_; }
    // Closes the window without asking the item (after a send, at quit).
    void close_window();
    std::vector<std::string> shown_windows;

  private:
    std::shared_ptr<ApplicationImpl> app_;
    std::shared_ptr<ItemImpl> item_;
    bool modal_;
    bool closed_ = false;
    int editor_type_;
    th::EventSource<th::InspectorEvents> events_;
};

class ExplorerImpl : public th::Explorer, public std::enable_shared_from_this<ExplorerImpl> {
  public:
    ExplorerImpl(std::shared_ptr<ApplicationImpl> app, std::shared_ptr<FolderImpl> folder)
        : app_(std::move(app)), folder_(std::move(folder)) {}
    std::shared_ptr<th::CommandBars> CommandBars() override;
    std::shared_ptr<th::Folder> CurrentFolder() override { return folder_; }
    void set_CurrentFolder(const std::shared_ptr<th::Folder>& folder) override;
    std::shared_ptr<th::Selection> Selection() override;
    void Close() override;
    th::EventConnection advise(th::ExplorerEvents* sink) override { return events_.advise(sink); }

    // Shows something that is not a folder (the explorer's "Outlook Today" and the like).
    void show_non_folder_view();
    void select(std::vector<std::shared_ptr<ItemImpl>> items) { selection_ = std::move(items); }
    bool closed() const { return closed_; }

  private:
    std::shared_ptr<ApplicationImpl> app_;
    std::shared_ptr<FolderImpl> folder_;
    std::vector<std::shared_ptr<ItemImpl>> selection_;
    bool closed_ = false;
    th::EventSource<th::ExplorerEvents> events_;
};

class COMAddInImpl : public th::COMAddIn {
  public:
    COMAddInImpl(std::string prog_id, std::string description)
        : prog_id_(std::move(prog_id)), description_(std::move(description)) {}
    std::string ProgId() const override { return prog_id_; }
    std::string Description() const override { return description_; }
    bool Connect() const override { return connection != nullptr; }

    std::shared_ptr<th::COMAddInConnection> connection;
    // The add-in object itself, for the other interfaces it offers; null when the
    // caller connected a connection of its own.
    platform::com::ObjectPtr object;
    std::string load_error;

  private:
    std::string prog_id_;
    std::string description_;
};

class ApplicationImpl : public th::Application,
                        public std::enable_shared_from_this<ApplicationImpl> {
  public:
    explicit ApplicationImpl(std::unique_ptr<Profile> profile);
    ~ApplicationImpl() override;

    std::string Version() const override { return profile_->setting("version"); }
    std::string ProductCode() const override { return profile_->setting("product-code"); }
    std::shared_ptr<th::LanguageSettings> LanguageSettings() override;
    std::shared_ptr<th::Explorer> ActiveExplorer() override;
    std::shared_ptr<th::Inspector> ActiveInspector() override;
    std::shared_ptr<th::Explorers> Explorers() override;
    std::shared_ptr<th::Inspectors> Inspectors() override;
    std::shared_ptr<th::Item> CreateItem(int item_type) override;
    std::shared_ptr<th::Item> CreateItemFromTemplate(
        const std::string& path, const std::shared_ptr<th::Folder>& folder) override;
    std::shared_ptr<th::NameSpace> GetNamespace(const std::string& type) override;
    std::shared_ptr<th::COMAddIns> COMAddIns() override;
    th::EventConnection advise(th::ApplicationEvents* sink) override {
        return events_.advise(sink);
    }
    std::shared_ptr<th::UserInterface> UserInterface() override { return ui_; }
    void set_user_interface(th::UserInterface ui) {
        ui_ = std::make_shared<th::UserInterface>(std::move(ui));
    }

    // ---- the host's side ----
    Profile& profile() { return *profile_; }
    BarStore& explorer_bars() { return *explorer_bars_; }
    BarStore& inspector_bars() { return *inspector_bars_; }
    BarStore& word_bars() { return *word_bars_; }
    std::vector<std::shared_ptr<ExplorerImpl>>& explorers() { return explorers_; }
    std::vector<std::shared_ptr<InspectorImpl>>& inspectors() { return inspectors_; }
    const th::EventSource<th::ApplicationEvents>& events() const { return events_; }
    std::vector<std::shared_ptr<COMAddInImpl>>& addins() { return addins_; }

    std::shared_ptr<FolderImpl> folder(MailStore* store, FolderNode* node);
    std::shared_ptr<FolderImpl> default_folder(int type);
    // The item object of a stored message (one object per message while it is in use);
    // null when the file cannot be read, which is then reported and left alone.
    std::shared_ptr<ItemImpl> item_for(MailStore* store, FolderNode* folder,
                                       const MessageFile& file);
    void remember(const std::shared_ptr<ItemImpl>& item);
    // The item object of a message CDO has just read (`data` as the file stood at
    // `read_as`): the one in use when there is one, else one made from that read, so
    // that both views of a message cost one read of its file.
    std::shared_ptr<ItemImpl> item_from_read(MailStore* store, FolderNode* folder,
                                             const MessageFile& file, const MessageData& data,
                                             const FileStamp& read_as);
    std::shared_ptr<ItemImpl> new_item(const std::string& message_class, MailStore* store,
                                       FolderNode* folder);

    std::shared_ptr<ExplorerImpl> open_explorer(std::shared_ptr<FolderImpl> folder);
    std::shared_ptr<InspectorImpl> open_inspector(const std::shared_ptr<ItemImpl>& item,
                                                  bool modal);
    // The window appears: NewInspector, then the item's Open.
    void show_inspector(const std::shared_ptr<InspectorImpl>& inspector, ItemImpl& item);
    void forget_inspector(InspectorImpl* inspector);
    // The person turned to this window: it is the active one (ActiveInspector) now.
    void activate_inspector(const InspectorImpl& inspector);
    void forget_explorer(ExplorerImpl* explorer);

    // Word is the e-mail editor (the host's mail options say so).
    bool word_is_editor() const;
    // Send: the item's Send event, the application's ItemSend, Sent Items, sendmail.
    void send(ItemImpl& item);
    // A reminder that fell due and waits for the person, as in a reminder window: it
    // stays set until the person dismisses or snoozes it.
    struct DueReminder {
        int number = 0;  // the reminder's while it waits, whatever else comes and goes
        std::shared_ptr<ItemImpl> item;
        std::string subject;
        platform::LocalTime due;
    };
    // Raises Reminder for every due task reminder not raised yet; one that its handlers
    // left set, at the same time, on a task not completed, then waits for the person
    // (and `on_reminder_due` is told). Returns how many were raised.
    int fire_reminders(platform::LocalTime now);
    const std::vector<DueReminder>& due_reminders() const { return due_reminders_; }
    std::function<void(const DueReminder&)> on_reminder_due;
    // The person's answers to a waiting reminder: off for good, or again `minutes`
    // from `now`. HostError when no reminder has that number or the task cannot be saved
    // (the reminder then waits on).
    void dismiss_reminder(int number);
    void snooze_reminder(int number, std::chrono::minutes minutes, platform::LocalTime now);
    // Raises OptionsPagesAdd as the Options dialog opens; returns the pages added.
    std::vector<std::pair<std::string, std::string>> open_options_dialog();

    // Add-in manager.
    void load_addins();
    void unload_addins();
    // A click on the control with the tag: reaches every sink holding a button with
    // that tag when the control's OnAction names a connected add-in.
    bool click(BarStore& store, const std::string& tag);

    // Start and end of the host's life.
    bool send_to_mode = false;
    void quit();
    bool running() const { return running_; }

  private:
    std::unique_ptr<Profile> profile_;
    std::unique_ptr<BarStore> explorer_bars_, inspector_bars_, word_bars_;
    std::vector<std::shared_ptr<ExplorerImpl>> explorers_;
    std::vector<std::shared_ptr<InspectorImpl>> inspectors_;
    std::vector<std::shared_ptr<COMAddInImpl>> addins_;
    std::map<std::string, std::weak_ptr<ItemImpl>> cache_;
    th::EventSource<th::ApplicationEvents> events_;
    std::vector<DueReminder> due_reminders_;
    int last_reminder_number_ = 0;
    bool running_ = true;
    std::shared_ptr<th::UserInterface> ui_ = std::make_shared<th::UserInterface>();

  public:
    th::EventSource<th::InspectorsEvents> inspectors_events;
};

}  // namespace mailhost
