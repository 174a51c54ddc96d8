#pragma once
// The add-in's one event sink: it holds the host objects of a connection, comes up
// with InitAddin and goes down with ShutdownAddin.
#include <array>
#include <memory>
#include <string>

#include "addin/core/module_state.h"
#include "platform/mailapi/outlook.h"

namespace trimly {

// The item kinds the add-in tracks, in the order a new inspector's class is matched.
enum class ItemKind { Mail, Appt, Journal, Contact, DistList, Post, Task };
inline constexpr std::array<long, 7> kTrackedClasses = {
    host::olMail, host::olAppointment, host::olJournal, host::olContact, host::olDistributionList,
    host::olPost, host::olTask};

class Trimly : public host::ApplicationEvents, public host::InspectorsEvents {
  public:
    explicit Trimly(ModuleState& state);
    ~Trimly() override;
    Trimly(const Trimly&) = delete;
    Trimly& operator=(const Trimly&) = delete;

    void InitAddin(const std::shared_ptr<host::Application>& application,
                   const std::string& prog_id);
    // Safe to call any number of times.
    void ShutdownAddin();
    // The environment report.
    std::string GetOutlookInfo();

    ModuleState& state() { return state_; }

    std::string strProgId;
    std::shared_ptr<host::Application> objOutlook;
    std::shared_ptr<host::Inspectors> colInsp;
    std::shared_ptr<host::Explorer> objExpl;
    std::shared_ptr<host::Inspector> objInsp;
    std::shared_ptr<host::Item> objMailItem, objApptItem, objJournalItem, objContactItem,
        objDistListItem, objPostItem, objTaskItem;
    bool blnItemSent = false;
    // The task assignment just saved was held back (what the person chose for it could
    // not be given): the request made from it must not go either.
    bool blnRequestHeldBack = false;

    // Ties each button of the toolbar state to its click handler, as members declared
    // WithEvents are: buttons set since the last call are connected, changed ones
    // connected anew, emptied ones let go. Called after every entry point that may
    // change the buttons.
    void connect_buttons();

    // Host events.
    void ItemSend(const std::shared_ptr<host::Item>& item, bool& cancel) override;
    void OptionsPagesAdd(const std::shared_ptr<host::PropertyPages>& pages) override;
    void Quit() override;
    void Reminder(const std::shared_ptr<host::Item>& item) override;
    void NewInspector(const std::shared_ptr<host::Inspector>& inspector) override;
    void objExpl_BeforeFolderSwitch(const std::shared_ptr<host::Folder>& new_folder);
    void objExpl_Close();
    void objInsp_Close();
    // The item events of the tracked kinds.
    void ItemOpen(ItemKind kind);
    void ItemWrite(ItemKind kind, bool& cancel);
    void ItemSendEvent(ItemKind kind, bool& cancel);
    void ItemClose(ItemKind kind);

    std::shared_ptr<host::Item>& item_member(ItemKind kind);

  private:
    class ItemSink;
    class ExplorerSink;
    class InspectorSink;
    void last_window_check();
    void connect_item(ItemKind kind, const std::shared_ptr<host::Item>& item);

    ModuleState& state_;
    host::EventConnection app_events_, insp_events_;
    std::unique_ptr<ExplorerSink> expl_sink_;
    std::unique_ptr<InspectorSink> insp_sink_;
    std::array<std::unique_ptr<ItemSink>, 7> item_sinks_;
    std::array<host::ButtonClickConnection, kToolbarButtonCount> button_clicks_;
};

}  // namespace trimly
