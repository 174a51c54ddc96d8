// The Manage Attachments dialog: its controls, their rules, and the OK action that
// starts a removal or a folder run.
#include "addin/folders/frm_compress.h"

#include "addin/compression/frm_exclude.h"
#include "addin/core/setting_names.h"
#include "addin/core/settings.h"
#include "addin/folders/folder_paths.h"
#include "addin/results/results_report.h"
#include "platform/base/resume.h"

namespace trimly {

using platform::step;
using platform::forms::Kind;
namespace sys = platform::system;

namespace {

// Ends each line of the confirmation question that cmdOK_Click builds.
constexpr const char* kCrLf = "\r\n";

// Returns the same control, so a caller can chain one more setting such as .border or .value.
platform::forms::Control& place(platform::forms::Control& c, int left, int top, int width,
                                int height) {
    c.left = left;
    c.top = top;
    c.width = width;
    c.height = height;
    return c;
}

std::string yes_no(bool on) {
    return on ? "Yes" : "No";
}

}  // namespace

// The option controls fill the 3360-high form; the status controls are placed below that height
// and stay out of sight until DisplayStatus moves them up.
frmCompress::frmCompress(ModuleState& state, Ports ports)
    : Form("frmCompress", "Manage Attachments"), state_(state), ports_(ports) {
    border = platform::forms::BorderStyle::FixedDialog;
    start_position = platform::forms::StartPosition::CenterScreen;
    width = 5085;
    height = 3360;
    place(add("lblPath", Kind::Label, "Folder Path:"), 120, 60, 1332, 192);
    place(add("lblFolderPath", Kind::Label), 120, 300, 3432, 1152).border = true;
    auto& compress =
        place(add("chkCompress", Kind::CheckBox, "&Compress attachments"), 120, 1560, 3492, 312);
    // chkCompress and chkHTML share chkCompress_Click, so either box updates the log, schedule and
    // exclude buttons.
    compress.value = true;
    compress.click = [this] { chkCompress_Click(); };
    place(add("chkSubfolders", Kind::CheckBox, "Include &Subfolders"), 120, 1920, 3492, 312).value =
        false;
    auto& html = place(add("chkHTML", Kind::CheckBox, "Re&move Stationery from HTML Messages"), 120,
                       2280, 3492, 312);
    html.value = false;
    html.click = [this] { chkCompress_Click(); };
    auto& remove =
        place(add("chkRemove", Kind::CheckBox, "Remove &attachments from selected item(s)"), 120,
              2640, 3492, 312);
    remove.value = false;
    remove.click = [this] { chkRemove_Click(); };
    place(add("chkLog", Kind::CheckBox, "&Log compression results in Inbox folder"), 120, 3000,
          3492, 312)
        .value = true;
    // Top 3660 lies below the form's height of 3360, so this label and the bar are hidden until a
    // run starts.
    place(add("lblMsg", Kind::Label, "Compressing attachments"), 120, 3660, 4812, 252).border =
        true;
    auto& bar = place(add("ProgressBar1", Kind::ProgressBar), 120, 4020, 4812, 252);
    bar.value = Variant(std::int32_t{0});
    place(add("Picture1", Kind::Picture), 120, 4320, 4812, 252);
    auto& ok = place(add("cmdOK", Kind::Button, "OK"), 3720, 60, 1215, 340);
    ok.default_button = true;
    ok.click = [this] { cmdOK_Click(); };
    auto& cancel = place(add("cmdCancel", Kind::Button, "Cancel"), 3720, 480, 1215, 340);
    cancel.cancel_button = true;
    cancel.click = [this] { cmdCancel_Click(); };
    auto& schedule = place(add("cmdSchedule", Kind::Button, "Sched&ule..."), 3720, 900, 1215, 340);
    schedule.tool_tip = "Create a task to schedule automatic compression";
    schedule.click = [this] { cmdSchedule_Click(); };
    auto& exclude = place(add("cmdExclude", Kind::Button, "E&xclude..."), 3720, 1320, 1215, 340);
    exclude.tool_tip = "Set Exclude Extensions for Manage Attachments";
    exclude.click = [this] { cmdExclude_Click(); };
    auto& results = place(add("cmdResults", Kind::Button, "&Results..."), 3720, 1740, 1215, 340);
    results.tool_tip = "Show Trimly compression results";
    results.click = [this] { cmdResults_Click(); };
    place(add("cmdHelp", Kind::Button, "Help"), 3720, 2160, 1215, 340).click = [this] {
        cmdHelp_Click();
    };
    // Labels, the bar and the picture take no focus and are left out of the tab order.
    set_tab_order({"chkCompress", "chkSubfolders", "chkHTML", "chkRemove", "chkLog", "cmdOK",
                   "cmdCancel", "cmdSchedule", "cmdExclude", "cmdResults", "cmdHelp"});
}

// The stored form is cast without a check, so it must have been a frmCompress. A form that is
// stored but no longer loaded gives null.
std::shared_ptr<frmCompress> LoadedCompressForm(ModuleState& state) {
    auto form = std::static_pointer_cast<frmCompress>(state.folder_runs.frmCompress);
    return form && form->is_loaded() ? form : nullptr;
}

// A control that does not exist or has an empty value counts as checked.
bool frmCompress::checked(const char* control) const {
    const auto* c = find(control);
    return !c || c->value.is_empty() || c->value.as_bool();
}

void frmCompress::set_checked(const char* control, bool on) {
    (*this)[control].value = on;
}

// Without a renderer or its loop this does nothing. With one, pending clicks are handled, and that
// is how a Cancel reaches cmdCancel_Click while a run loops.
void frmCompress::DoEvents() {
    if (state_.forms_renderer && state_.forms_renderer->loop())
        state_.forms_renderer->loop()->do_events();
}

// A non-empty exclude list in the machine settings keeps the Exclude button disabled from the
// start.
void frmCompress::load() {
    bool fixed = false;
    step([&] { fixed = !ReadMachineSetting(setting::kExcludeCompress).as_text().empty(); });
    (*this)["cmdExclude"].enabled = !fixed;
}

// With both boxes off no run has anything to do: the log box is unchecked and disabled, and
// Schedule and Exclude are disabled too.
void frmCompress::chkCompress_Click() {
    const bool any = checked("chkCompress") || checked("chkHTML");
    if (!any) set_checked("chkLog", false);
    (*this)["chkLog"].enabled = any;
    (*this)["cmdSchedule"].enabled = any;
    bool fixed = false;
    step([&] { fixed = !ReadMachineSetting(setting::kExcludeCompress).as_text().empty(); });
    // The administrator's list stays the administrator's.
    (*this)["cmdExclude"].enabled = any && !fixed;
}

// Removal rules out every other option. Checking it clears and disables them. Unchecking it
// enables them again but leaves them unchecked.
void frmCompress::chkRemove_Click() {
    const bool removing = checked("chkRemove");
    for (const char* box : {"chkCompress", "chkSubfolders", "chkHTML", "chkLog"}) {
        if (removing) set_checked(box, false);
        (*this)[box].enabled = !removing;
    }
    (*this)["cmdSchedule"].enabled = !removing;
    bool fixed = false;
    step([&] { fixed = !ReadMachineSetting(setting::kExcludeCompress).as_text().empty(); });
    (*this)["cmdExclude"].enabled = !removing && !fixed;
}

// During a run this only raises blnCancel, which the run loops check. The dialog then closes at
// the end of cmdOK_Click.
void frmCompress::cmdCancel_Click() {
    if (state_.folder_runs.blnBusy) {
        blnCancel = true;
        return;
    }
    unload_self();
}

// The close box behaves as Cancel, so during a run it only asks the run to stop.
void frmCompress::close_box_clicked() {
    cmdCancel_Click();
}

// blnBusy is held while the modal list is open, so OK and started_meanwhile treat it as a run in
// progress. It is cleared once step returns.
void frmCompress::cmdExclude_Click() {
    state_.folder_runs.blnBusy = true;
    step([&] {
        frmExclude exclude(ports_.box, ports_.shell);
        if (state_.forms_renderer) state_.forms_renderer->show_modal(exclude);
    });
    state_.folder_runs.blnBusy = false;
}

// The report's callback hides this dialog. The dialog is unloaded after the report whatever
// happened, and that also resets the busy pointer.
void frmCompress::cmdResults_Click() {
    if (state_.busy_pointer) state_.busy_pointer->set_busy(true);
    DoEvents();
    step([&] {
        ShowResultsReport(state_, {ports_.box, ports_.shell, "cmdResults", [this] {
                                       hide();
                                       DoEvents();
                                   }});
    });
    unload_self();
}

void frmCompress::cmdHelp_Click() {
    step([&] { ports_.shell.open_help(state_.strHelpFile, kManageHelpContext); });
}

// Turns the dialog into a small progress window. Only lblMsg, the bar and Cancel are left in it;
// Picture1 keeps its top of 4320 and falls outside the new height.
void frmCompress::DisplayStatus(const std::string& strCaption) {
    DoEvents();
    if (state_.busy_pointer) state_.busy_pointer->set_busy(true);
    caption = strCaption;
    for (const char* c : {"lblFolderPath", "lblPath", "cmdOK", "cmdSchedule", "cmdResults"})
        (*this)[c].visible = false;
    // What lies below the shrunken window is out of sight as well.
    for (const char* c : {"chkCompress", "chkSubfolders", "chkHTML", "chkRemove", "chkLog",
                          "cmdExclude", "cmdHelp"})
        (*this)[c].visible = false;
    (*this)["cmdCancel"].top = 840;
    height = 1600;
    (*this)["lblMsg"].top = 60;
    (*this)["ProgressBar1"].top = 420;
    refresh();
    DoEvents();
}

// Resets the busy pointer that DisplayStatus or cmdResults_Click set, before closing.
void frmCompress::unload_self() {
    if (state_.busy_pointer) state_.busy_pointer->set_busy(false);
    close();
}

// Returns the explorer's current folder, unless lblFolderPath names another folder that can be
// found. Then the explorer is switched to that folder. The explorer is handed back for its
// selection.
std::shared_ptr<host::Folder> frmCompress::NamedFolder(std::shared_ptr<host::Explorer>& explorer) {
    auto& app = *state_.objApp;
    std::shared_ptr<host::Folder> folder;
    step([&] {
        explorer = app.ActiveExplorer();
        folder = explorer->CurrentFolder();
    });
    step([&] {
        const std::string wanted = (*this)["lblFolderPath"].caption;
        // A current folder whose path equals the caption needs no lookup.
        if (folder && FolderPath(folder) == wanted) return;
        if (auto named = FolderFromPath(app, wanted)) {
            explorer->set_CurrentFolder(named);
            folder = named;
        }
    });
    return folder;
}

// Checked after each question box, since the answer can come long after OK was clicked.
bool frmCompress::started_meanwhile() {
    // A scheduled run may have started (or even ended, closing this dialog) while the
    // question waited for its answer.
    if (!is_loaded()) return true;
    // The caller returns at once, leaving the dialog open.
    if (!state_.folder_runs.blnBusy) return false;
    ports_.box.show(kRunInProgress, sys::vbInformation, "Trimly");
    return true;
}

void frmCompress::cmdOK_Click() {
    FolderRunState& f = state_.folder_runs;
    // A run inside a run would zero the counters of the one that goes on.
    if (f.blnBusy) {
        ports_.box.show(kRunInProgress, sys::vbInformation, "Trimly");
        return;
    }
    // 1
    blnCancel = false;
    std::shared_ptr<host::Explorer> explorer;
    std::shared_ptr<host::Folder> folder = NamedFolder(explorer);
    std::string folder_name;
    step([&] { folder_name = folder->Name(); });
    // 2
    state_.zip.item_options.blnItemPassword = false;
    state_.zip.item_options.blnItemComments = false;
    if (checked("chkRemove")) {
        // 3
        std::shared_ptr<host::Selection> selection;
        long selected = 0;
        step([&] {
            selection = explorer->Selection();
            selected = selection->Count();
        });
        // With nothing selected, the dialog closes after the message.
        if (selected == 0) {
            ports_.box.show("You must select items for attachment removal.", sys::vbInformation,
                            "Trimly");
            unload_self();
            return;
        }
        // A No answer returns with the dialog still open and nothing changed.
        if (ports_.box.show("Remove attachments from selected items in " + folder_name + "?",
                            sys::vbYesNo | sys::vbQuestion, "Trimly") != sys::vbYes)
            return;
        if (started_meanwhile()) return;
        // Set before the status window shows, so that a Cancel click from here on only raises
        // blnCancel.
        f.blnBusy = true;
        DisplayStatus("Remove Attachments");
        (*this)["lblMsg"].caption = "Retrieving selection, please wait...";
        DoEvents();
        // Its error result is not used, since RemoveAttachments logs each error itself.
        RemoveAttachments(selection);
    } else if ((checked("chkCompress") || checked("chkHTML")) && folder) {
        // 5
        std::string question = "Manage attachments in " + folder_name + "?" + kCrLf +
                               "Compress attachments: " + yes_no(checked("chkCompress")) + kCrLf +
                               "Include Subfolders: " + yes_no(checked("chkSubfolders")) + kCrLf +
                               "Remove Stationery: " + yes_no(checked("chkHTML")) + kCrLf +
                               "Create Log: " + yes_no(checked("chkLog"));
        if (ports_.box.show(question, sys::vbYesNo | sys::vbQuestion, "Trimly") != sys::vbYes)
            return;
        if (started_meanwhile()) return;
        // 6
        f.blnBusy = true;
        DisplayStatus(checked("chkCompress") ? "Compress Attachments" : "Remove Stationery");
        // 7
        lngOrigBytesTotal = 0;
        lngCompBytesTotal = 0;
        intAttachCountTotal = 0;
        lngSkippedSecureTotal = 0;
        lngMessagesMet = 0;
        lngMessagesChanged = 0;
        strStopped.clear();
        // Must come before the first CompressAttachments: it sets blnFolderRun and reads the
        // exclude list, level and work path that each item uses.
        PrepareFolderRun();
        // 8
        if (checked("chkLog")) StartRunLog(false);
        // 9
        CompressAttachments(folder);
        // EnumerateFolders visits only the children, so the start folder was done just above. Each
        // subfolder is compressed before its own subfolders.
        if (checked("chkSubfolders")) EnumerateFolders(folder);
        // 10
        if (checked("chkLog")) FinishRunLog();
        // 11
        FinishRunStatistics();
        // StopOnError sets this on a full disk or a lost store. It is shown after the log and
        // statistics are saved, so both include the stop.
        if (!strStopped.empty()) ports_.box.show(strStopped, sys::vbExclamation, "Trimly");
    }
    // 12
    f.blnBusy = false;
    // Back off after the run, so that CompressItemAttachments adds attachment counts only while a
    // folder run is going on.
    state_.zip.blnFolderRun = false;
    // Every path that reaches here closes the dialog; only the early returns leave it open.
    unload_self();
}

}  // namespace trimly
