// Scheduled compression: a task whose reminder starts a folder run with the options
// stored in it, three seconds later, without the user.
#include "addin/folders/schedule.h"

#include <memory>

#include "addin/core/error_line.h"
#include "addin/core/error_log.h"
#include "addin/core/setting_names.h"
#include "addin/core/settings.h"
#include "addin/folders/folder_paths.h"
#include "addin/folders/frm_compress.h"
#include "addin/folders/frm_schedule.h"
#include "addin/folders/frm_timer.h"
#include "addin/folders/store_check.h"
#include "platform/base/resume.h"
#include "platform/base/text.h"
#include "platform/com/com.h"

namespace trimly {

using platform::step;
using platform::forms::Kind;

namespace {

// The task subject gets " - " and the folder name appended. ReminderFired matches this prefix
// anywhere in the subject, ignoring case.
constexpr const char* kScheduleSubject = "Trimly Compress Attachments";

// One character per option, and only '1' turns it on. For example, "10" sets subfolders on and
// both stationery and the log off, since the third character is missing.
bool flag(const std::string& options, size_t at) {
    return options.size() > at && options[at] == '1';
}

}  // namespace

void frmCompress::cmdSchedule_Click() {
    auto& app = *state_.objApp;
    // 1
    std::shared_ptr<host::Explorer> explorer;
    // NamedFolder fills explorer as well as returning the folder.
    std::shared_ptr<host::Folder> folder = NamedFolder(explorer);
    // 2
    if (ReadUserSetting(setting::kNoPromptSchedule).as_long() == 0) {
        frmSchedule prompt(ports_.shell, state_.strHelpFile);
        // Without a renderer the prompt is never shown, intResponse stays 0, and the schedule is
        // abandoned below.
        if (state_.forms_renderer) state_.forms_renderer->show_modal(prompt);
        const bool yes = prompt.intResponse == 6;
        // The answer is read before the prompt is closed.
        prompt.close();
        if (!yes) return;
    }
    // 3
    hide();
    // Task creation runs as a single step: a failure part way skips the remaining setters and the
    // task is never displayed.
    step([&] {
        auto task = app.CreateItem(host::olTaskItem);
        task->set_Subject(std::string(kScheduleSubject) + " - " + folder->Name());
        task->set_ReminderSet(true);
        // This is only a starting value; the prompt asks the person to set the reminder date and
        // time in the task displayed next.
        task->set_ReminderTime(platform::now_local());
        // The folder path and the options travel in the task's BillingInformation and Mileage
        // fields, which ReminderFired reads back.
        task->set_BillingInformation(FolderPath(folder));
        // Three characters in the order subfolders, stationery (chkHTML), log; for example "101"
        // means subfolders and a log, with stationery left alone.
        task->set_Mileage(std::string(checked("chkSubfolders") ? "1" : "0") +
                          (checked("chkHTML") ? "1" : "0") + (checked("chkLog") ? "1" : "0"));
        // 4
        task->Display(false);
    });
    // The task is displayed without waiting, so the dialog unloads while the person edits the
    // task.
    unload_self();
}

frmTimer::frmTimer(ModuleState& state) : Form("frmTimer", "Form1"), state_(state) {
    show_in_taskbar = false;
    // The timer stays off until ReminderFired enables it; once on, it ticks every
    // kScheduledRunDelayMs (3000 ms).
    auto& timer = add("Timer1", Kind::Timer);
    timer.enabled = false;
    timer.interval = kScheduledRunDelayMs;
    timer.timer = [this] { Timer1_Timer(); };
}

std::shared_ptr<frmTimer> TimerForm(ModuleState& state) {
    // The module state's slot is assumed to hold a frmTimer, or to be empty.
    auto form = std::static_pointer_cast<frmTimer>(state.folder_runs.frmTimer);
    if (!form) {
        form = std::make_shared<frmTimer>(state);
        state.folder_runs.frmTimer = form;
    }
    // A form that is not loaded is loaded hidden so its timer can tick. The same form serves every
    // later reminder.
    if (!form->is_loaded()) {
        if (state.forms_renderer)
            state.forms_renderer->load(*form);
        else
            form->load_form();
    }
    return form;
}

void ReminderFired(ModuleState& state, const std::shared_ptr<host::Item>& item) {
    // 1
    if (platform::to_lower(item->Subject()).find(platform::to_lower(kScheduleSubject)) ==
        std::string::npos)
        return;
    // 2: an appointment cannot be completed, and so is no schedule
    item->set_Complete(true);
    // 3
    const std::string mileage = item->Mileage();
    // Both fields are read after Complete is set, and Save then stores the completed task.
    const std::string billing = item->BillingInformation();
    item->Save();
    // 4
    auto timer = TimerForm(state);
    // Each reminder overwrites these values: if two reminders fire within the delay, only the last
    // one's folder runs.
    timer->strBilling = billing;
    timer->strMileage = mileage;
    (*timer)["Timer1"].enabled = true;
}

void frmTimer::Timer1_Timer() {
    ModuleState& s = state_;
    // 1
    (*this)["Timer1"].enabled = false;
    // A run already going is never disturbed: this one waits for the next tick.
    if (s.folder_runs.blnBusy) {
        (*this)["Timer1"].enabled = true;
        // The timer is switched back on, so the run is tried again after another delay.
        return;
    }
    // 2
    if (!s.objSession) {
        // The session is created only when none exists. If logon fails, the error is logged and
        // the timer stays off, so this reminder's run is dropped.
        if (auto e = step([&] {
                auto session = platform::com::create<host::cdo::Session>("MAPI.Session");
                session->Logon("", "", false, false);
                s.objSession = std::move(session);
            })) {
            LogError(ErrorLine("TimerCheckCDO", *e), kEventError);
            return;
        }
    }
    // 3
    if (strMileage.empty() || strBilling.empty()) return;
    // 4
    auto folder = FolderFromPath(*s.objApp, strBilling);
    // A stored path that no longer resolves to a folder drops the run silently, since no user is
    // present to be told.
    if (!folder) return;
    // 5
    switch (CheckFolderStore(s, *folder)) {
        case StoreVerdict::DefaultStore:
            s.folder_runs.blnOtherStore = false;
            break;
        case StoreVerdict::OtherStore:
            s.folder_runs.blnOtherStore = true;
            break;
        case StoreVerdict::Refused:
            // Refused stores are skipped without a message box.
            return;
    }
    // 6: the one dialog there is: an open Manage dialog becomes this run's window, so
    // its Cancel and close box reach the run and its OK cannot start another one.
    auto run = LoadedCompressForm(s);
    // A new form is loaded hidden; it is shown only at step 10, and only when a renderer exists.
    if (!run) {
        run = std::make_shared<frmCompress>(s, frmCompress::Ports{MessageBox(s), Shell(s)});
        s.folder_runs.frmCompress = run;
        if (s.forms_renderer)
            s.forms_renderer->load(*run);
        else
            run->load_form();
    }
    // Busy is set before options and log so the Manage command and item handlers back off for the
    // whole run; it is cleared at the end.
    s.folder_runs.blnBusy = true;
    run->blnCancel = false;
    // A reused dialog may still hold an earlier run's totals, so they are reset here.
    run->lngOrigBytesTotal = 0;
    run->lngCompBytesTotal = 0;
    run->intAttachCountTotal = 0;
    run->lngSkippedSecureTotal = 0;
    // 7: the task's options, whatever an open dialog showed
    run->set_checked("chkRemove", false);
    run->set_checked("chkCompress", true);
    run->set_checked("chkSubfolders", flag(strMileage, 0));
    run->set_checked("chkHTML", flag(strMileage, 1));
    run->set_checked("chkLog", flag(strMileage, 2));
    // 8
    if (run->checked("chkLog")) run->StartRunLog(true);
    // 9
    run->PrepareFolderRun();
    // 10
    run->DisplayStatus("Compress Attachments");
    run->DoEvents();
    // Showing the window runs inside step, so a failure to show it does not stop the run.
    if (s.forms_renderer) step([&] { s.forms_renderer->show_modeless(*run); });
    // 11
    run->CompressAttachments(folder);
    // Subfolders are walked after the folder itself. Both error results are ignored, so the log
    // and statistics below are still finished.
    if (run->checked("chkSubfolders")) run->EnumerateFolders(folder);
    // 12
    if (run->checked("chkLog")) run->FinishRunLog();
    // Statistics are always recorded; the log only when the task asked for one.
    run->FinishRunStatistics();
    // 13
    if (s.busy_pointer) s.busy_pointer->set_busy(false);
    // The form is closed before the busy flag and the zip job's folder-run flag are cleared.
    run->close();
    s.folder_runs.blnBusy = false;
    s.zip.blnFolderRun = false;
}

}  // namespace trimly
