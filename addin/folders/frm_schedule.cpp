/*
 * The prompt shown before a schedule task is made. Yes and No store 6 or 7 in intResponse and hide
 * the form, so a modal show returns to cmdSchedule_Click, which reads the answer and then closes
 * the form. Help opens the help file at the schedule context. The check box writes the no-prompt
 * setting the moment it is clicked, whichever button follows.
 */
#include "addin/folders/frm_schedule.h"

#include "addin/core/setting_names.h"
#include "addin/core/settings.h"
#include "platform/base/resume.h"

namespace trimly {

using platform::forms::Kind;

frmSchedule::frmSchedule(platform::system::ShellPort& shell, std::string help_file)
    : Form("frmSchedule", "Scheduled Attachment Compression"),
      shell_(shell),
      help_file_(std::move(help_file)) {
    // With no control box, the only ways out are Yes (the default button, Enter) and No (the
    // cancel button, Esc).
    control_box = false;
    show_in_taskbar = false;
    start_position = platform::forms::StartPosition::CenterOwner;
    width = 6030;
    height = 2760;
    add("lblWarning", Kind::Label,
        "To compress attachments on a scheduled basis, please set a reminder date and time for "
        "the 'Trimly Compress Attachments' task that is displayed next. When the reminder "
        "notification occurs, Trimly will automatically compress attachments for the current "
        "folder and subfolders if you check Include Subfolders. If you create a recurring task, "
        "automatic compression will occur at each reminder notification. Delete the task from "
        "your Tasks folder if you want to stop automatic attachment compression. Create task "
        "for attachment compression?");
    auto& yes = add("cmdYes", Kind::Button, "&Yes");
    yes.default_button = true;
    yes.click = [this] { cmdYes_Click(); };
    auto& no = add("cmdNo", Kind::Button, "&No");
    no.cancel_button = true;
    no.click = [this] { cmdNo_Click(); };
    add("cmdHelp", Kind::Button, "&Help").click = [this] { cmdHelp_Click(); };
    auto& display = add("chkDisplay", Kind::CheckBox,
                        "Don't prompt me again when I schedule attachment compression");
    display.value = false;
    display.click = [this] { chkDisplay_Click(); };
}

void frmSchedule::cmdYes_Click() {
    // cmdSchedule_Click goes on only when it reads 6; any other value, including the initial 0,
    // counts as No.
    intResponse = 6;
    // The form is hidden, not closed, because its caller still reads intResponse after the modal
    // show returns.
    hide();
}

void frmSchedule::cmdNo_Click() {
    intResponse = 7;
    hide();
}

void frmSchedule::cmdHelp_Click() {
    // step hands back any error instead of throwing; a help file that fails to open is ignored
    // here.
    platform::step([&] { shell_.open_help(help_file_, kScheduleHelpContext); });
}

void frmSchedule::chkDisplay_Click() {
    // Unchecking writes 0, which brings the prompt back, because cmdSchedule_Click prompts only
    // while the setting reads 0.
    const bool on = (*this)["chkDisplay"].value.as_bool();
    platform::step([&] {
        WriteUserSetting(setting::kNoPromptSchedule, Variant(std::int32_t{on ? 1 : 0}), REG_DWORD);
    });
}

}  // namespace trimly
