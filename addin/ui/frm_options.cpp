/*
 * Runs the per-item options dialog, whose self-extract, password and comments choices for one item
 * are stored in state_.zip.item_options. The dialog ties itself to its item by writing a marker
 * into that item's BillingInformation and keeping the marker text in strItemMarker; each later
 * step finds the item again by comparing against it. load marks the active item, paint marks a new
 * one once the marked item has gone, OK stores the choices only for the marked item, and Cancel
 * puts the old billing text back. ShowItemOptions creates the form once and shows it modeless.
 */
#include "addin/ui/frm_options.h"

#include <algorithm>

#include "addin/compression/file_names.h"
#include "addin/core/setting_names.h"
#include "addin/core/settings.h"
#include "platform/base/format.h"
#include "platform/base/resume.h"

namespace trimly {

using platform::step;
using platform::forms::Kind;
namespace sys = platform::system;

namespace {

// The message-box flag that makes the second button, No, the default of the password question.
constexpr int vbDefaultButton2 = 256;

constexpr const char* kPasswordQuestion =
    "You must supply the password for the zip or self-extractor file to the recipient of this "
    "message. Please be sure to remember the password or you will be prevented from extracting "
    "files in the compressed file. Continue?";

bool ticked(const platform::forms::Control& c) {
    return c.value.as_bool();
}

}  // namespace

// The control names given here are the keys the handlers use with operator[]; the password and
// comments boxes start disabled and only their check boxes enable them.
frmOptions::frmOptions(ModuleState& state, sys::MessageBoxPort& box, sys::ShellPort& shell)
    : Form("frmOptions", "Trimly Options"), state_(state), box_(box), shell_(shell) {
    border = platform::forms::BorderStyle::FixedDialog;
    start_position = platform::forms::StartPosition::CenterOwner;
    add("lblSubject", Kind::Label, "Subject:");
    auto& subject = add("txtSubject", Kind::TextBox);
    subject.read_only = true;
    subject.multi_line = true;
    subject.scroll_bars = true;
    auto& selfex = add("chkSelfEx", Kind::CheckBox, "Create Self-E&xtracting File");
    selfex.tool_tip = "Create self-extracting file only for this item";
    selfex.value = false;
    auto& password = add("chkPassword", Kind::CheckBox, "Use Passw&ord");
    password.tool_tip = "Use Password";
    password.value = false;
    password.click = [this] { chkPassword_Click(); };
    auto& txt_password = add("txtPassword", Kind::TextBox);
    txt_password.enabled = false;
    txt_password.password_char = "*";
    txt_password.max_length = kMaxPasswordLength;
    txt_password.tool_tip = "Enter a password (65 characters or less)";
    auto& comments = add("chkComments", Kind::CheckBox, "Add &Comments");
    comments.tool_tip = "Add Comments";
    comments.value = false;
    comments.click = [this] { chkComments_Click(); };
    auto& txt_comments = add("txtComments", Kind::TextBox);
    txt_comments.enabled = false;
    txt_comments.multi_line = true;
    txt_comments.scroll_bars = true;
    txt_comments.tool_tip = "Add comments. Use Ctrl+Enter for new line.";
    auto& ok = add("OKButton", Kind::Button, "OK");
    ok.default_button = true;
    ok.click = [this] { OKButton_Click(); };
    auto& cancel = add("CancelButton", Kind::Button, "Cancel");
    cancel.cancel_button = true;
    cancel.click = [this] { CancelButton_Click(); };
    add("cmdHelp", Kind::Button, "&Help").click = [this] { cmdHelp_Click(); };
}

// Empty when there is no active item window or the host call fails.
std::shared_ptr<host::Item> frmOptions::active_item() {
    return platform::step_or([&] { return state_.objApp->ActiveInspector()->CurrentItem(); },
                             std::shared_ptr<host::Item>());
}

// An empty marker never matches, so an item with empty billing text is not taken for the marked
// one; a failing read counts as no match.
bool frmOptions::carries_marker(const std::shared_ptr<host::Item>& item) {
    const std::string& marker = state_.zip.item_options.strItemMarker;
    return item && !marker.empty() &&
           platform::step_or([&] { return item->BillingInformation() == marker; }, false);
}

// Scans the open item windows from 1 and stops at the first whose item carries the marker; a
// window that fails is skipped, and the result is empty when none matches.
std::shared_ptr<host::Item> frmOptions::marked_item() {
    std::shared_ptr<host::Item> found;
    step([&] {
        auto inspectors = state_.objApp->Inspectors();
        for (long i = 1; i <= inspectors->Count() && !found; ++i)
            step([&] {
                auto item = inspectors->Item(i)->CurrentItem();
                if (carries_marker(item)) found = item;
            });
    });
    return found;
}

// With Word editing the mail the text comes from the Word editor's Value, otherwise from the
// item's Subject; empty when the host call fails.
std::string frmOptions::subject_of(const std::shared_ptr<host::Item>& item,
                                   const std::shared_ptr<host::Inspector>& inspector) {
    std::string subject;
    step([&] {
        if (inspector && inspector->EditorType() == host::olEditorWord && inspector->IsWordMail())
            subject = inspector->WordEditor()->Value();
        else
            subject = item->Subject();
    });
    return subject;
}

// Self-extract is offered only for a mail, meeting request or task request item, and not when
// executables are tested (host security, or else the user's BlockOn setting) and .exe is on the
// level-1 list. Any failure leaves it unavailable, and an unavailable box is also unticked.
void frmOptions::apply_availability() {
    auto& box = (*this)["chkSelfEx"];
    bool available = false;
    step([&] {
        auto item = active_item();
        if (!item) return;
        long cls = item->Class();
        if (cls != host::olMail && cls != host::olMeetingRequest && cls != host::olTaskRequest)
            return;
        bool exe_test = state_.blnOutlookSecurity;
        if (!exe_test) step([&] { exe_test = ReadUserSetting(setting::kBlockOn).as_bool(); });
        available = !(exe_test && ReadLevel1List().find(".exe") != std::string::npos);
    });
    box.enabled = available;
    if (!available) box.value = false;
}

// The earlier billing text is kept so Cancel can restore it; the marker is the prefix plus the
// local date and time, read back after writing.
void frmOptions::mark_active_item() {
    ItemOptions& opt = state_.zip.item_options;
    std::shared_ptr<host::Inspector> inspector;
    std::shared_ptr<host::Item> item;
    step([&] {
        inspector = state_.objApp->ActiveInspector();
        item = inspector->CurrentItem();
    });
    if (!item) return;
    step([&] {
        opt.strSavedBilling = item->BillingInformation();
        item->set_BillingInformation(kOptionsMarkerPrefix +
                                     platform::format_general_date(platform::now_local()));
        // The host's own text form is what later comparisons see.
        opt.strItemMarker = item->BillingInformation();
    });
    (*this)["txtSubject"].text = subject_of(item, inspector);
}

void frmOptions::load() {
    apply_availability();
    // A marker still set from earlier keeps the item it names as the served one, and no new mark
    // is written.
    if (state_.zip.item_options.strItemMarker.empty()) mark_active_item();
    // Makes the paint that follows load skip the marked-item check.
    first_paint_ = true;
}

void frmOptions::paint() {
    if (first_paint_) {
        first_paint_ = false;
        return;
    }
    // While the marked item is open in some window the dialog keeps its choices.
    if (marked_item()) return;
    // The marked item was sent, saved or closed: the dialog now serves the active one.
    state_.zip.item_options.strItemMarker.clear();
    (*this)["chkSelfEx"].value = false;
    apply_availability();
    (*this)["chkPassword"].value = false;
    (*this)["chkComments"].value = false;
    (*this)["txtPassword"].text.clear();
    (*this)["txtPassword"].enabled = false;
    (*this)["txtComments"].text.clear();
    (*this)["txtComments"].enabled = false;
    set_focus("chkSelfEx");
    // The marker was cleared above; the active item now gets a fresh one and its subject.
    mark_active_item();
}

void frmOptions::chkPassword_Click() {
    auto& chk = (*this)["chkPassword"];
    auto& txt = (*this)["txtPassword"];
    // Unticking disables the box and overwrites the password with zero bytes before clearing it.
    if (!ticked(chk)) {
        txt.enabled = false;
        std::fill(txt.text.begin(), txt.text.end(), '\0');
        txt.text.clear();
        return;
    }
    // Ticking asks first; any answer but Yes unticks the box and leaves the text box disabled.
    int answer =
        box_.show(kPasswordQuestion, sys::vbYesNo | sys::vbQuestion | vbDefaultButton2, "Trimly");
    if (answer != sys::vbYes) {
        chk.value = false;
        return;
    }
    txt.enabled = true;
    set_focus("txtPassword");
}

void frmOptions::chkComments_Click() {
    (*this)["txtComments"].enabled = ticked((*this)["chkComments"]);
}

void frmOptions::OKButton_Click() {
    ItemOptions& opt = state_.zip.item_options;
    // When the active item is not the marked one nothing is stored: the marked item, if still
    // open, is named ("Untitled" for an empty subject), and the form only hides, keeping its
    // marker.
    if (!carries_marker(active_item())) {
        if (auto original = marked_item()) {
            std::string subject;
            step([&] { subject = subject_of(original, original->GetInspector()); });
            if (subject.empty()) subject = "Untitled";
            box_.show(std::string("This item is not the same item for which you originally set "
                                  "Options.\r\n") +
                          "Please send or save the original item before you set Options on this "
                          "item.\r\n\r\nOriginal item: " +
                          subject,
                      sys::vbInformation, "Trimly");
        }
        hide();
        return;
    }
    const std::string& password = (*this)["txtPassword"].text;
    // A ticked box with an empty password stores none and leaves blnItemPassword false, while the
    // comments flag follows its box even for empty text.
    opt.strItemPassword = ticked((*this)["chkPassword"]) ? password : std::string();
    opt.blnItemPassword = !opt.strItemPassword.empty();
    const bool comments = ticked((*this)["chkComments"]);
    opt.strItemComments = comments ? (*this)["txtComments"].text : std::string();
    opt.blnItemComments = comments;
    // If the box cannot be read, self-extract is taken as chosen.
    opt.blnItemSelfEx = platform::step_or([&] { return ticked((*this)["chkSelfEx"]); }, true);
    hide();
}

void frmOptions::CancelButton_Click() {
    auto item = active_item();
    // Cancel on the marked item restores its earlier billing text, drops the marker and closes the
    // form; on any other item the form only hides.
    if (carries_marker(item)) {
        ItemOptions& opt = state_.zip.item_options;
        step([&] { item->set_BillingInformation(opt.strSavedBilling); });
        opt.strItemMarker.clear();
        close();
        return;
    }
    hide();
}

void frmOptions::cmdHelp_Click() {
    shell_.open_help(state_.strHelpFile, kOptionsHelpContext);
}

// With a marker pending the close box only hides, so the marked item keeps its choices; without
// one the form closes.
void frmOptions::close_box_clicked() {
    if (!state_.zip.item_options.strItemMarker.empty())
        hide();
    else
        close();
}

// Clears the marker and overwrites, then empties, the password as the form goes.
void frmOptions::unload() {
    state_.zip.item_options.strItemMarker.clear();
    auto& txt = (*this)["txtPassword"];
    std::fill(txt.text.begin(), txt.text.end(), '\0');
    txt.text.clear();
}

void ShowItemOptions(ModuleState& state) {
    ModuleState& s = state;
    // The host refuses a window of ours beside a modal one (started by Send To).
    if (auto refused = step([&] { s.objApp->ActiveInspector()->ShowModeless("frmOptions"); })) {
        MessageBox(s).show(kSendToModeText, sys::vbInformation, "Trimly");
        return;
    }
    // The form is made once and reused; without a renderer it is made but not shown.
    if (!s.frmOptions) s.frmOptions = std::make_shared<frmOptions>(s, MessageBox(s), Shell(s));
    if (!s.forms_renderer) return;
    s.forms_renderer->show_modeless(*s.frmOptions);
}

void UnloadOptionsForm(ModuleState& state) {
    ModuleState& s = state;
    if (!s.frmOptions) return;
    // Closed before the state lets go of it.
    s.frmOptions->close();
    s.frmOptions.reset();
}

}  // namespace trimly
