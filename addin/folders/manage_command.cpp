// The Manage command of the explorer toolbar, and the busy flag the item handlers read.
#include "addin/folders/manage_command.h"

#include "addin/folders/folder_paths.h"
#include "addin/folders/frm_compress.h"
#include "addin/folders/store_check.h"
#include "platform/base/resume.h"

namespace trimly {

using platform::step;
namespace sys = platform::system;

namespace {

constexpr const char* kOnlyYourFolders =
    "You can only manage attachments in your mailbox or personal folders.";

}  // namespace

void cbbTrimlyToolMenu_Click(ModuleState& s) {
    sys::MessageBoxPort& box = MessageBox(s);
    // 1
    if (!s.blnCDO) {
        box.show("Collaboration Data Objects not installed.", sys::vbInformation, "Trimly");
        return;
    }
    // 2
    std::shared_ptr<host::Folder> folder;
    // If there is no active explorer or the call fails, step leaves folder null and this same
    // message covers that case.
    step([&] { folder = s.objApp->ActiveExplorer()->CurrentFolder(); });
    if (!folder) {
        box.show(std::string("Cannot manage attachments in this folder.\r\n") + kOnlyYourFolders,
                 sys::vbExclamation, "Trimly");
        return;
    }
    // 3
    std::string path;
    // A failed FolderPath leaves path empty, and the empty path is still used in the captions
    // below.
    step([&] { path = FolderPath(folder); });
    // 4 to 6
    switch (CheckFolderStore(s, *folder)) {
        // blnOtherStore is left in the module state for the run this dialog may start.
        case StoreVerdict::DefaultStore:
            s.folder_runs.blnOtherStore = false;
            break;
        case StoreVerdict::OtherStore:
            s.folder_runs.blnOtherStore = true;
            break;
        // Public folders and other users' mailboxes end here, before any dialog is shown.
        case StoreVerdict::Refused:
            box.show("Cannot manage attachments in \r\n" + path + "\r\n" + kOnlyYourFolders,
                     sys::vbExclamation, "Trimly");
            return;
    }
    // 7: one dialog at a time, and none over a run that goes on
    if (s.folder_runs.blnBusy) {
        // The busy check comes after the store check, so a refused folder is reported first.
        box.show(kRunInProgress, sys::vbInformation, "Trimly");
        return;
    }
    // An already loaded dialog is reused. A new one is kept in the module state so
    // LoadedCompressForm, and the timer's scheduled run, find it.
    auto form = LoadedCompressForm(s);
    if (!form) {
        form = std::make_shared<frmCompress>(s, frmCompress::Ports{box, Shell(s)});
        s.folder_runs.frmCompress = form;
    }
    (*form)["lblFolderPath"].caption = path;
    // Clears a cancel left over from an earlier run.
    form->blnCancel = false;
    if (s.forms_renderer)
        s.forms_renderer->show_modeless(*form);
    else
        form->open();
}

// blnBusy is set for the whole of a scheduled run by Timer1_Timer and cleared at its end.
bool IsBusy(const ModuleState& state) {
    return state.folder_runs.blnBusy;
}

}  // namespace trimly
