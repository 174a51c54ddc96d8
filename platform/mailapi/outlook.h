#pragma once
// The mail application as the add-in sees it: application, windows, folders, items,
// attachments, and the events the add-in sinks. Every failing call raises HostError;
// an object that is "empty" in the original is a null shared_ptr here.
//
// Items of every kind share one interface, as the add-in calls many members late-bound
// by name: a member an item kind does not have raises HostError 438.
#include <memory>
#include <string>
#include <vector>

#include "platform/base/posix.h"
#include "platform/mailapi/command_bars.h"
#include "platform/mailapi/events.h"
#include "platform/mailapi/result_codes.h"
#include "platform/mailapi/user_interface.h"

namespace trimly::host {

// Application.CreateItem kinds.
inline constexpr int olMailItem = 0;
inline constexpr int olAppointmentItem = 1;
inline constexpr int olContactItem = 2;
inline constexpr int olTaskItem = 3;
inline constexpr int olJournalItem = 4;
inline constexpr int olPostItem = 6;
inline constexpr int olDistributionListItem = 7;

// Item Class values.
inline constexpr long olAppointment = 26;
inline constexpr long olContact = 40;
inline constexpr long olJournal = 42;
inline constexpr long olMail = 43;
inline constexpr long olPost = 45;
inline constexpr long olReport = 46;
inline constexpr long olTask = 48;
inline constexpr long olTaskRequest = 49;
inline constexpr long olMeetingRequest = 53;
inline constexpr long olDistributionList = 69;

// NameSpace.GetDefaultFolder numbers.
inline constexpr int olFolderDeletedItems = 3;
inline constexpr int olFolderOutbox = 4;
inline constexpr int olFolderSentMail = 5;
inline constexpr int olFolderInbox = 6;
inline constexpr int olFolderCalendar = 9;
inline constexpr int olFolderContacts = 10;
inline constexpr int olFolderJournal = 11;
inline constexpr int olFolderNotes = 12;
inline constexpr int olFolderTasks = 13;
inline constexpr int olFolderDrafts = 16;

// Attachment types.
inline constexpr int olByValue = 1;
inline constexpr int olByReference = 4;
inline constexpr int olEmbeddeditem = 5;
inline constexpr int olOLE = 6;

// Inspector.EditorType.
inline constexpr int olEditorText = 1;
inline constexpr int olEditorHTML = 2;
inline constexpr int olEditorRTF = 3;
inline constexpr int olEditorWord = 4;

// Item.Close modes.
inline constexpr int olSave = 0;
inline constexpr int olDiscard = 1;
inline constexpr int olPromptForSave = 2;

// FormDescription.PublishForm registries.
inline constexpr int olDefaultRegistry = 0;
inline constexpr int olPersonalRegistry = 2;
inline constexpr int olFolderRegistry = 3;

// LanguageSettings.LanguageID kinds.
inline constexpr int msoLanguageIDInstall = 1;
inline constexpr int msoLanguageIDUI = 2;

// Connection modes and removal modes of the add-in connection interface.
inline constexpr int ext_cm_AfterStartup = 0;
inline constexpr int ext_cm_Startup = 1;
inline constexpr int ext_dm_HostShutdown = 0;
inline constexpr int ext_dm_UserClosed = 1;

class Item;
class Folder;
class Inspector;
class Explorer;

class Attachment {
  public:
    virtual ~Attachment() = default;
    virtual int Type() const = 0;
    virtual std::string FileName() const = 0;
    virtual std::string DisplayName() const = 0;
    virtual void set_DisplayName(const std::string& v) = 0;
    virtual long Index() const = 0;
    // Writes the content (an embedded item as an RFC 5322 message).
    virtual void SaveAsFile(const std::string& path) = 0;
    // The content to read without a copy, when the host keeps it in a file of its own
    // (an attachment added from a file): a new read-only descriptor at its start.
    // Empty for every other kind; SaveAsFile serves those.
    virtual platform::posix::Fd OpenContent() const = 0;
    // Removes it from the item; later attachments move up by one.
    virtual void Delete() = 0;
};

class Attachments {
  public:
    virtual ~Attachments() = default;
    virtual long Count() const = 0;
    virtual std::shared_ptr<Attachment> Item(long index) = 0;  // from 1
    // A copy of the file at `source` (type 1), a link to it (4), the message file as
    // an embedded item (5) or the file as an embedded object (6). position 0 appends;
    // an empty display name shows the file's name.
    virtual std::shared_ptr<Attachment> Add(const std::string& source, int type = olByValue,
                                            long position = 0,
                                            const std::string& display_name = {}) = 0;
};

class UserProperty {
  public:
    virtual ~UserProperty() = default;
    virtual std::string Name() const = 0;
    virtual Variant Value() const = 0;
    virtual void set_Value(const Variant& v) = 0;
};

class UserProperties {
  public:
    virtual ~UserProperties() = default;
    virtual long Count() const = 0;
    virtual std::shared_ptr<UserProperty> Item(long index) = 0;  // from 1
    // HostError when the item has no property of that name.
    virtual std::shared_ptr<UserProperty> Item(const std::string& name) = 0;
    virtual std::shared_ptr<UserProperty> Find(const std::string& name) = 0;  // or empty
    virtual std::shared_ptr<UserProperty> Add(const std::string& name) = 0;
};

class FormDescription {
  public:
    virtual ~FormDescription() = default;
    virtual std::string Name() const = 0;
    virtual bool Hidden() const = 0;
    virtual void set_Hidden(bool v) = 0;
    virtual void PublishForm(int registry) = 0;
};

class ItemEvents {
  public:
    virtual ~ItemEvents() = default;
    virtual void Open(bool& /*cancel*/) {}
    virtual void Write(bool& /*cancel*/) {}
    virtual void Send(bool& /*cancel*/) {}
    virtual void Close(bool& /*cancel*/) {}
};

class Item {
  public:
    virtual ~Item() = default;
    virtual long Class() const = 0;
    virtual std::string MessageClass() const = 0;
    virtual void set_MessageClass(const std::string& v) = 0;
    // Empty until the item is saved for the first time.
    virtual std::string EntryID() const = 0;
    virtual std::shared_ptr<Folder> Parent() = 0;

    virtual std::string Subject() const = 0;
    virtual void set_Subject(const std::string& v) = 0;
    virtual std::string Body() const = 0;
    virtual void set_Body(const std::string& v) = 0;
    virtual std::string HTMLBody() const = 0;
    virtual void set_HTMLBody(const std::string& v) = 0;
    virtual std::string To() const = 0;
    virtual void set_To(const std::string& v) = 0;
    virtual std::string SentOnBehalfOfName() const = 0;
    virtual void set_SentOnBehalfOfName(const std::string& v) = 0;
    virtual std::string BillingInformation() const = 0;
    virtual void set_BillingInformation(const std::string& v) = 0;
    virtual std::string Mileage() const = 0;
    virtual void set_Mileage(const std::string& v) = 0;

    virtual std::shared_ptr<trimly::host::Attachments> Attachments() = 0;
    virtual std::shared_ptr<trimly::host::UserProperties> UserProperties() = 0;
    virtual std::shared_ptr<trimly::host::FormDescription> FormDescription() = 0;

    virtual std::shared_ptr<Inspector> GetInspector() = 0;
    // Opens the item in an inspector; HostError when the host cannot show the window.
    virtual void Display(bool modal = false) = 0;
    virtual void Close(int save_mode) = 0;
    virtual void Save() = 0;
    // Mail, meeting and task requests only.
    virtual void Send() = 0;
    virtual std::shared_ptr<Item> Move(const std::shared_ptr<Folder>& destination) = 0;
    virtual void Delete() = 0;

    // Appointments.
    virtual long MeetingStatus() const = 0;
    // Tasks.
    virtual long DelegationState() const = 0;
    virtual bool ReminderSet() const = 0;
    virtual void set_ReminderSet(bool v) = 0;
    virtual LocalTime ReminderTime() const = 0;
    virtual void set_ReminderTime(LocalTime v) = 0;
    virtual bool Complete() const = 0;
    virtual void set_Complete(bool v) = 0;

    virtual EventConnection advise(ItemEvents* sink) = 0;
};

class Items {
  public:
    virtual ~Items() = default;
    virtual long Count() = 0;
    virtual std::shared_ptr<trimly::host::Item> Item(long index) = 0;  // from 1
    // A new unsaved item of the folder's kind, or of the message class given.
    virtual std::shared_ptr<trimly::host::Item> Add(const std::string& message_class = {}) = 0;
    // The first item matching a filter such as "[Subject]='text'" (comparisons with =
    // or <>, joined by "and"); empty when none does.
    virtual std::shared_ptr<trimly::host::Item> Find(const std::string& filter) = 0;
};

class Folders {
  public:
    virtual ~Folders() = default;
    virtual long Count() = 0;
    virtual std::shared_ptr<Folder> Item(long index) = 0;  // from 1
    virtual std::shared_ptr<Folder> Item(const std::string& name) = 0;
    virtual std::shared_ptr<Folder> Add(const std::string& name) = 0;
};

class Folder {
  public:
    virtual ~Folder() = default;
    virtual std::string Name() const = 0;
    virtual std::string EntryID() const = 0;
    virtual std::string StoreID() const = 0;
    // Empty for the top folder of a store.
    virtual std::shared_ptr<Folder> Parent() = 0;
    virtual std::shared_ptr<trimly::host::Folders> Folders() = 0;
    virtual std::shared_ptr<trimly::host::Items> Items() = 0;
};

class Selection {
  public:
    virtual ~Selection() = default;
    virtual long Count() const = 0;
    virtual std::shared_ptr<trimly::host::Item> Item(
        long index) = 0;  // from 1, in the explorer's order
};

class ExplorerEvents {
  public:
    virtual ~ExplorerEvents() = default;
    // new_folder is empty when the explorer is about to show something that is not a folder.
    virtual void BeforeFolderSwitch(const std::shared_ptr<Folder>& /*new_folder*/,
                                    bool& /*cancel*/) {}
    virtual void Close() {}
};

class Explorer {
  public:
    virtual ~Explorer() = default;
    virtual std::shared_ptr<trimly::host::CommandBars> CommandBars() = 0;
    virtual std::shared_ptr<Folder> CurrentFolder() = 0;
    virtual void set_CurrentFolder(const std::shared_ptr<Folder>& folder) = 0;
    virtual std::shared_ptr<trimly::host::Selection> Selection() = 0;
    virtual void Close() = 0;
    virtual EventConnection advise(ExplorerEvents* sink) = 0;
};

class WordApplication {
  public:
    virtual ~WordApplication() = default;
    virtual std::shared_ptr<trimly::host::CommandBars> CommandBars() = 0;
};

// The Word document behind a Word-edited item.
class WordEditor {
  public:
    virtual ~WordEditor() = default;
    virtual std::shared_ptr<WordApplication> Application() = 0;
    // The document's default value: its text.
    virtual std::string Value() const = 0;
};

class InspectorEvents {
  public:
    virtual ~InspectorEvents() = default;
    virtual void Close() {}
};

class Inspector {
  public:
    virtual ~Inspector() = default;
    virtual std::shared_ptr<trimly::host::CommandBars> CommandBars() = 0;
    virtual std::shared_ptr<Item> CurrentItem() = 0;
    virtual int EditorType() const = 0;
    virtual bool IsWordMail() const = 0;
    // Empty unless IsWordMail.
    virtual std::shared_ptr<trimly::host::WordEditor> WordEditor() = 0;
    virtual void Close(int save_mode) = 0;
    // Asked before the add-in shows a window of its own without waiting for it; raises
    // HostError 401 when the inspector is modal (the host was started to send one
    // message), as a modeless window cannot be shown then.
    virtual void ShowModeless(const std::string& window_name) = 0;
    virtual EventConnection advise(InspectorEvents* sink) = 0;
};

class Explorers {
  public:
    virtual ~Explorers() = default;
    virtual long Count() const = 0;
    virtual std::shared_ptr<Explorer> Item(long index) = 0;  // from 1
};

class InspectorsEvents {
  public:
    virtual ~InspectorsEvents() = default;
    virtual void NewInspector(const std::shared_ptr<Inspector>& inspector) = 0;
};

class Inspectors {
  public:
    virtual ~Inspectors() = default;
    virtual long Count() const = 0;
    virtual std::shared_ptr<Inspector> Item(long index) = 0;  // from 1
    virtual EventConnection advise(InspectorsEvents* sink) = 0;
};

class NameSpace {
  public:
    virtual ~NameSpace() = default;
    virtual std::shared_ptr<Folder> GetDefaultFolder(int folder_type) = 0;
    // store_id may be empty: every store is searched.
    virtual std::shared_ptr<Item> GetItemFromID(const std::string& entry_id,
                                                const std::string& store_id = {}) = 0;
    virtual std::shared_ptr<Folder> GetFolderFromID(const std::string& entry_id,
                                                    const std::string& store_id = {}) = 0;
    // The top folders of the stores of the profile.
    virtual std::shared_ptr<trimly::host::Folders> Folders() = 0;
};

class PropertyPages {
  public:
    virtual ~PropertyPages() = default;
    virtual long Count() const = 0;
    virtual void Add(const std::string& prog_id, const std::string& title) = 0;
};

class LanguageSettings {
  public:
    virtual ~LanguageSettings() = default;
    virtual long LanguageID(int kind) const = 0;
};

class COMAddIn {
  public:
    virtual ~COMAddIn() = default;
    virtual std::string ProgId() const = 0;
    virtual std::string Description() const = 0;
    virtual bool Connect() const = 0;
};

class COMAddIns {
  public:
    virtual ~COMAddIns() = default;
    virtual long Count() const = 0;
    virtual std::shared_ptr<COMAddIn> Item(long index) = 0;  // from 1
};

class ApplicationEvents {
  public:
    virtual ~ApplicationEvents() = default;
    virtual void ItemSend(const std::shared_ptr<Item>& /*item*/, bool& /*cancel*/) {}
    virtual void OptionsPagesAdd(const std::shared_ptr<PropertyPages>& /*pages*/) {}
    virtual void Quit() {}
    virtual void Reminder(const std::shared_ptr<Item>& /*item*/) {}
};

class Application {
  public:
    virtual ~Application() = default;
    virtual std::string Version() const = 0;
    virtual std::string ProductCode() const = 0;
    virtual std::shared_ptr<trimly::host::LanguageSettings> LanguageSettings() = 0;
    // Empty when no explorer (inspector) is open.
    virtual std::shared_ptr<Explorer> ActiveExplorer() = 0;
    virtual std::shared_ptr<Inspector> ActiveInspector() = 0;
    virtual std::shared_ptr<trimly::host::Explorers> Explorers() = 0;
    virtual std::shared_ptr<trimly::host::Inspectors> Inspectors() = 0;
    virtual std::shared_ptr<Item> CreateItem(int item_type) = 0;
    // An unsaved item built from a template file (an RFC 5322 message file).
    virtual std::shared_ptr<Item> CreateItemFromTemplate(
        const std::string& path, const std::shared_ptr<Folder>& folder = {}) = 0;
    // "MAPI" only.
    virtual std::shared_ptr<NameSpace> GetNamespace(const std::string& type) = 0;
    virtual std::shared_ptr<trimly::host::COMAddIns> COMAddIns() = 0;
    virtual EventConnection advise(ApplicationEvents* sink) = 0;
    // The host's renderer, dialogs and pointer for the person (never null; its
    // members may be).
    virtual std::shared_ptr<host::UserInterface> UserInterface() = 0;
};

// The add-in's connection interface: what the host calls on an add-in it loads.
class COMAddInConnection {
  public:
    static constexpr const char* kInterfaceId = "Trimly.IDTExtensibility2";
    virtual ~COMAddInConnection() = default;
    virtual void OnConnection(const std::shared_ptr<Application>& application, int connect_mode,
                              const std::shared_ptr<COMAddIn>& addin_instance,
                              std::vector<Variant>& custom) = 0;
    virtual void OnDisconnection(int remove_mode, std::vector<Variant>& custom) = 0;
    virtual void OnAddInsUpdate(std::vector<Variant>& custom) = 0;
    virtual void OnStartupComplete(std::vector<Variant>& custom) = 0;
    virtual void OnBeginShutdown(std::vector<Variant>& custom) = 0;
};

}  // namespace trimly::host
