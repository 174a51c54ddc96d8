/*
 * Trimly takes the host's application and inspector-collection events, and through three nested
 * sink classes the events of the active explorer, of the inspector and of one item per tracked
 * kind. It routes each to the add-in's compression, toolbar, options and results functions,
 * passing the shared ModuleState. InitAddin stores the host objects, subscribes the sinks and
 * reads settings. ShutdownAddin saves state and lets all of it go; it runs from Quit, from
 * disconnection or when the last window closes. Nearly every host call sits in step, so a failure
 * skips only that step.
 */
#include "addin/lifecycle/trimly.h"

#include <cstdint>

#include "addin/compression/item_work_folder.h"
#include "addin/compression/level1_security.h"
#include "addin/compression/send_compression.h"
#include "addin/core/entry_points.h"
#include "addin/core/error_log.h"
#include "addin/core/setting_names.h"
#include "addin/core/settings.h"
#include "addin/core/version.h"
#include "addin/diagnostics/cdo_check.h"
#include "addin/diagnostics/environment_report.h"
#include "addin/diagnostics/zip_association.h"
#include "addin/folders/manage_command.h"
#include "addin/folders/schedule.h"
#include "addin/results/statistics.h"
#include "addin/ui/explorer_toolbar.h"
#include "addin/ui/frm_options.h"
#include "addin/ui/inspector_toolbar.h"
#include "addin/ui/options_page.h"
#include "addin/ui/toolbar_clicks.h"
#include "platform/base/resume.h"

namespace trimly {

using platform::step;

// One sink per item kind, kept in item_sinks_ and reused; it passes its kind so Trimly reads the
// item from the matching member.
class Trimly::ItemSink : public host::ItemEvents {
  public:
    ItemSink(Trimly& owner, ItemKind kind) : owner_(owner), kind_(kind) {}
    void Open(bool&) override { owner_.ItemOpen(kind_); }
    void Write(bool& cancel) override { owner_.ItemWrite(kind_, cancel); }
    void Send(bool& cancel) override { owner_.ItemSendEvent(kind_, cancel); }
    void Close(bool&) override { owner_.ItemClose(kind_); }
    // Replaced on each advise and reset in ShutdownAddin.
    host::EventConnection connection;

  private:
    Trimly& owner_;
    ItemKind kind_;
};

class Trimly::ExplorerSink : public host::ExplorerEvents {
  public:
    explicit ExplorerSink(Trimly& owner) : owner_(owner) {}
    void BeforeFolderSwitch(const std::shared_ptr<host::Folder>& f, bool&) override {
        owner_.objExpl_BeforeFolderSwitch(f);
    }
    void Close() override { owner_.objExpl_Close(); }
    host::EventConnection connection;

  private:
    Trimly& owner_;
};

class Trimly::InspectorSink : public host::InspectorEvents {
  public:
    explicit InspectorSink(Trimly& owner) : owner_(owner) {}
    void Close() override { owner_.objInsp_Close(); }
    host::EventConnection connection;

  private:
    Trimly& owner_;
};

Trimly::Trimly(ModuleState& state) : state_(state) {
    // These hooks let lower layers call these functions through the shared state.
    state_.upward.setup_inspector_bar = SetupInspectorBar;
    state_.upward.unload_options_form = UnloadOptionsForm;
    state_.upward.save_results = SaveResults;
    // Each handler captures its button's index; after the click it reconnects every button, since
    // the click may have changed the toolbar.
    for (size_t i = 0; i < kToolbarButtonCount; ++i) {
        const auto which = static_cast<ToolbarButton>(i);
        button_clicks_[i].set_handler(
            [this, which](const std::shared_ptr<host::CommandBarButton>& ctrl,
                          bool& cancel_default) {
                ToolbarButtonClick(state_, which, ctrl, cancel_default);
                connect_buttons();
            });
    }
}
Trimly::~Trimly() = default;

void Trimly::connect_buttons() {
    // Each button connects in its own step, so one button that cannot be reached does not stop the
    // rest.
    for (size_t i = 0; i < kToolbarButtonCount; ++i)
        step([&] {
            button_clicks_[i].connect(state_.toolbars.button(static_cast<ToolbarButton>(i)));
        });
}

// Returns a reference so callers can assign or reset the member itself; a value outside the enum
// maps to objMailItem.
std::shared_ptr<host::Item>& Trimly::item_member(ItemKind kind) {
    switch (kind) {
        case ItemKind::Mail:
            return objMailItem;
        case ItemKind::Appt:
            return objApptItem;
        case ItemKind::Journal:
            return objJournalItem;
        case ItemKind::Contact:
            return objContactItem;
        case ItemKind::DistList:
            return objDistListItem;
        case ItemKind::Post:
            return objPostItem;
        case ItemKind::Task:
            return objTaskItem;
    }
    return objMailItem;
}

void Trimly::InitAddin(const std::shared_ptr<host::Application>& application,
                       const std::string& prog_id) {
    ModuleState& s = state_;
    step([&] { s.strHelpFile = WindowsFolder() + "/help/trimly.chm"; });
    strProgId = prog_id;
    s.objApp = application;
    objOutlook = application;
    step([&] {
        // The host's ways to the person; a test may have set its own already.
        auto ui = application->UserInterface();
        // Only the ways the host actually offers replace what the state already holds.
        if (!ui) return;
        if (ui->forms) s.forms_renderer = ui->forms;
        if (ui->file_dialog) s.file_dialog = ui->file_dialog;
        if (ui->folder_browser) s.folder_browser = ui->folder_browser;
        if (ui->busy_pointer) s.busy_pointer = ui->busy_pointer;
        if (ui->message_box) s.message_box = ui->message_box;
        if (ui->shell) s.shell = ui->shell;
    });
    step([&] { app_events_ = objOutlook->advise(this); });
    step([&] {
        colInsp = application->Inspectors();
        insp_events_ = colInsp->advise(this);
    });
    // With no active explorer, objExpl stays null, no explorer sink is made, and
    // BuildExplorerToolbar later gets null.
    step([&] {
        objExpl = application->ActiveExplorer();
        if (!objExpl) return;
        expl_sink_ = std::make_unique<ExplorerSink>(*this);
        expl_sink_->connection = objExpl->advise(expl_sink_.get());
    });
    // The version setting is written only when it differs, for example "3.1.0" stored against a
    // running "3.2.0".
    step([&] {
        std::string version = std::to_string(kVersionMajor) + "." + std::to_string(kVersionMinor) +
                              "." + std::to_string(kVersionRevision);
        if (ReadUserSetting("Version").as_text() != version)
            WriteUserSetting("Version", version, REG_SZ);
    });
    std::string host_version;
    // version_read is true when step reported no error.
    bool version_read = !step([&] { host_version = application->Version(); });
    s.strMailOptionsKey = "Software\\Microsoft\\Office\\9.0\\Outlook\\Options\\Mail";
    // Example: "10.0.0.2627" gives substr "10" and the key Office\10.0\Outlook\Options\Mail; a
    // version starting with '9' keeps the 9.0 key.
    if (version_read && !host_version.empty() && host_version[0] != '9')
        s.strMailOptionsKey = "Software\\Microsoft\\Office\\" + host_version.substr(0, 2) +
                              ".0\\Outlook\\Options\\Mail";
    step([&] { s.lngMinZipBytes = ReadUserSetting(setting::kZipBytes).as_long(); });
    // Security is set for unread or empty versions, for any version not starting with '9', and for
    // 9 versions that compare greater as strings (for example "9.0.0.4527" > "9.0.0.4100");
    // otherwise the flag keeps its earlier value.
    if (!version_read || host_version.empty() || host_version[0] != '9')
        s.blnOutlookSecurity = true;
    else if (host_version > "9.0.0.4100")
        s.blnOutlookSecurity = true;
    Variant check, disallow;
    step([&] {
        check = ReadSetting(HKEY_CURRENT_USER, "Software\\Policies\\Microsoft\\Security",
                            "CheckAdminSettings");
    });
    step([&] {
        disallow =
            ReadSetting(HKEY_CURRENT_USER, "Software\\Policies\\Microsoft\\Office\\10.0\\Outlook",
                        "DisallowCustomization");
    });
    step([&] { s.blnNoCustomization = disallow.as_bool(); });
    step([&] {
        // A CheckAdminSettings value outside the 16-bit range, such as 40000, throws inside step,
        // so intAdminSettings keeps its earlier value.
        if (!check.as_bool()) {
            s.intAdminSettings = 0;
            return;
        }
        std::int32_t n = check.as_long();
        if (n < INT16_MIN || n > INT16_MAX)
            throw platform::HostError(platform::err::kOverflow, "Overflow");
        s.intAdminSettings = static_cast<std::int16_t>(n);
    });
    step([&] { s.blnNoMessage = ReadUserSetting(setting::kNoMessage).as_bool(); });
    step([&] { LoadZipForm(s); });
    step([&] { RegisterZipAssociation(); });
    // blnCDO later decides whether the statistics are loaded.
    step([&] { s.blnCDO = CheckCDO(s); });
    // What ended processes left in the work folder goes at every start, not only with
    // the next folder run; folders of processes still at work are locked and stay.
    step([&] { RemoveItemFolderLeftovers(); });
    step([&] { BuildExplorerToolbar(s, objExpl); });
    // Buttons the toolbar step just made get their click handlers here.
    connect_buttons();
    // The statistics are read once, whether or not a toolbar could be built.
    if (s.blnCDO) step([&] { LoadResults(s); });
}

void Trimly::ShutdownAddin() {
    ModuleState& s = state_;
    // objApp is null before InitAddin and after a shutdown, because this function clears it at the
    // end; so a second call returns at once.
    if (!s.objApp) return;
    // Forms are unloaded and results and bar position saved while the host objects are still held;
    // the references are let go only afterwards.
    step([&] { UnloadForms(s); });
    step([&] { RemoveInspectorButtons(state_); });
    step([&] { SaveResults(s); });
    step([&] { SaveBarPosition(state_); });
    // The work folders of sent items are gone before the host ends.
    s.zip.releaser.drain();
    step([&] {
        if (s.toolbars.barExplorer) s.toolbars.barExplorer->Delete();
    });
    // Sinks are disconnected, not destroyed: this may run inside one of their events.
    app_events_.reset();
    insp_events_.reset();
    if (expl_sink_) expl_sink_->connection.reset();
    if (insp_sink_) insp_sink_->connection.reset();
    for (auto& sink : item_sinks_)
        if (sink) sink->connection.reset();
    for (auto& click : button_clicks_) click.disconnect();
    s.toolbars.release();
    colInsp.reset();
    objInsp.reset();
    objExpl.reset();
    // All seven tracked item members are released.
    for (ItemKind k : {ItemKind::Mail, ItemKind::Post, ItemKind::Journal, ItemKind::Contact,
                       ItemKind::DistList, ItemKind::Appt, ItemKind::Task})
        item_member(k).reset();
    objOutlook.reset();
    // The host's ways to the person go with the connection (windows need their
    // application object, which the host ends after this).
    s.forms_renderer.reset();
    s.file_dialog.reset();
    s.folder_browser.reset();
    s.busy_pointer.reset();
    s.message_box.reset();
    s.shell.reset();
    s.objApp.reset();
    // The session goes too, so the next unattended run logs on afresh.
    s.objSession.reset();
}

std::string Trimly::GetOutlookInfo() {
    return OutlookInfoReport(state_.objApp);
}

// ---- host events ----

void Trimly::NewInspector(const std::shared_ptr<host::Inspector>& inspector) {
    objInsp = inspector;
    // One inspector sink is reused; advising it to a new inspector replaces the connection to the
    // previous one.
    step([&] {
        if (!insp_sink_) insp_sink_ = std::make_unique<InspectorSink>(*this);
        insp_sink_->connection = inspector->advise(insp_sink_.get());
    });
    step([&] {
        auto item = inspector->CurrentItem();
        if (!item) return;
        long cls = item->Class();
        // kTrackedClasses follows the ItemKind order, so the index of the match is the kind; an
        // item of an untracked class gets no item sink.
        for (size_t i = 0; i < kTrackedClasses.size(); ++i) {
            if (kTrackedClasses[i] != cls) continue;
            connect_item(static_cast<ItemKind>(i), item);
            return;
        }
    });
}

// A new item of a kind replaces the member and the sink's connection, so only the latest item of
// each kind raises events.
void Trimly::connect_item(ItemKind kind, const std::shared_ptr<host::Item>& item) {
    auto& sink = item_sinks_[static_cast<size_t>(kind)];
    if (!sink) sink = std::make_unique<ItemSink>(*this, kind);
    item_member(kind) = item;
    sink->connection = item->advise(sink.get());
}

void Trimly::ItemOpen(ItemKind kind) {
    auto item = item_member(kind);
    step([&] { SetupInspectorBar(state_, objInsp, item); });
    connect_buttons();
    step([&] { ShowLevel1Warning(state_, item); });
}

// Mail is never compressed on save; appointments only when MeetingStatus is 0; posts and tasks are
// skipped while the add-in is busy; journal, contact and distribution-list items are always
// compressed.
void Trimly::ItemWrite(ItemKind kind, bool& cancel) {
    auto item = item_member(kind);
    // An item held back is not saved either: it stays open as it was.
    auto compress = [&] {
        step([&] {
            if (!TrimlyItem(state_, item)) cancel = true;
        });
    };
    switch (kind) {
        case ItemKind::Mail:
            return;
        case ItemKind::Appt:
            step([&] {
                if (item->MeetingStatus() == 0) compress();
            });
            return;
        case ItemKind::Post:
            if (!IsBusy(state_)) compress();
            return;
        case ItemKind::Task:
            // Trace: an assigned task (DelegationState not 0) is compressed on save. If that
            // succeeds, blnItemSent makes the following ItemSend of its request skip compression,
            // and the next task save clears the flag. If it is cancelled, blnRequestHeldBack makes
            // ItemSend cancel the request.
            blnRequestHeldBack = false;
            if (blnItemSent) {
                blnItemSent = false;
            } else {
                if (IsBusy(state_)) return;
                compress();
                step([&] {
                    if (item->DelegationState() != 0) {
                        // The request goes without another compression, or not at all.
                        blnItemSent = !cancel;
                        blnRequestHeldBack = cancel;
                    }
                });
            }
            last_window_check();
            return;
        default:
            compress();
    }
}

void Trimly::ItemSendEvent(ItemKind kind, bool& cancel) {
    // Only mail and appointment sends compress here; a failed compression cancels the send.
    if (kind != ItemKind::Mail && kind != ItemKind::Appt) return;
    auto item = item_member(kind);
    step([&] {
        if (!TrimlyItem(state_, item)) cancel = true;
    });
    // A cancelled send raises no ItemSend that this flag would have to skip.
    if (cancel) return;
    // The application ItemSend that follows sees this flag and does not compress the item a second
    // time.
    blnItemSent = true;
    last_window_check();
}

void Trimly::ItemClose(ItemKind kind) {
    if (kind != ItemKind::Mail) return;
    auto item = item_member(kind);
    step([&] { WordCleanup(state_, item); });
}

void Trimly::ItemSend(const std::shared_ptr<host::Item>& item, bool& cancel) {
    // A held-back task request is cancelled first; the flag clears whatever the item's class.
    if (blnRequestHeldBack) {
        step([&] {
            if (item->Class() == host::olTaskRequest) cancel = true;
        });
        blnRequestHeldBack = false;
        if (cancel) return;
    }
    // The flag stays set for a task request, so the task's next save clears it; for any other item
    // it clears here.
    if (blnItemSent) {
        step([&] {
            if (item->Class() != host::olTaskRequest) blnItemSent = false;
        });
        return;
    }
    // A send not already handled by an item event is compressed here.
    step([&] {
        if (!TrimlyItem(state_, item)) cancel = true;
    });
}

void Trimly::OptionsPagesAdd(const std::shared_ptr<host::PropertyPages>& pages) {
    step([&] { AddOptionsPage(state_, pages); });
}

void Trimly::Quit() {
    ShutdownAddin();
}

void Trimly::Reminder(const std::shared_ptr<host::Item>& item) {
    step([&] { ReminderFired(state_, item); });
}

void Trimly::objExpl_BeforeFolderSwitch(const std::shared_ptr<host::Folder>& new_folder) {
    step([&] { ExplorerFolderSwitch(state_, objExpl, new_folder); });
    connect_buttons();
}

void Trimly::objExpl_Close() {
    bool last = false;
    step([&] {
        // The closing explorer still counts, so it is the last window when at most one explorer
        // and no inspector remain.
        last = objOutlook->Explorers()->Count() <= 1 && objOutlook->Inspectors()->Count() == 0;
    });
    if (last) ShutdownAddin();
}

void Trimly::objInsp_Close() {
    bool last = false;
    // Likewise, the closing inspector still counts, and there must be no active explorer.
    step([&] { last = objOutlook->Inspectors()->Count() <= 1 && !objOutlook->ActiveExplorer(); });
    if (last) ShutdownAddin();
}

void Trimly::last_window_check() {
    bool last = false;
    // A count of 1 means only the inspector raising the event remains.
    step([&] { last = colInsp && colInsp->Count() == 1 && !objOutlook->ActiveExplorer(); });
    if (last) ShutdownAddin();
}

}  // namespace trimly
