// A folder run without the person: the steps of the dialog's OK after its question, with
// the options the caller gave, on a form that is loaded but never shown.
#include "addin/folders/unattended_run.h"

#include "addin/core/error_line.h"
#include "addin/core/error_log.h"
#include "addin/folders/folder_paths.h"
#include "addin/folders/frm_compress.h"
#include "addin/folders/store_check.h"
#include "platform/base/resume.h"
#include "platform/com/com.h"

namespace trimly {

using platform::step;

namespace {

// The CDO session a run reads messages through, made as a scheduled run makes it.
bool have_session(ModuleState& s, std::string& why) {
    // A session already on the module state is reused; ShutdownAddin drops it, so the first run
    // after a reconnection logs on again.
    if (s.objSession) return true;
    // step hands back the error when the lambda throws; s.objSession is assigned only after Logon
    // succeeds, so a failed logon leaves it empty and the next run tries again.
    if (auto e = step([&] {
            auto session = platform::com::create<host::cdo::Session>("MAPI.Session");
            session->Logon("", "", false, false);
            s.objSession = std::move(session);
        })) {
        LogError(ErrorLine("RunFolderUnattended", *e), kEventError);
        why = "Collaboration Data Objects not available: " + e->description;
        return false;
    }
    return true;
}

}  // namespace

// Checks run in a fixed order (host and folder, a run already in progress, at least one of
// compression or stationery asked for, the CDO session, then the folder's store), and each failure
// returns early with only error set, before ran is set true.
host::FolderRunOutcome RunFolderUnattended(ModuleState& s,
                                           const std::shared_ptr<host::Folder>& folder,
                                           const host::FolderRunOptions& options) {
    host::FolderRunOutcome out;
    FolderRunState& f = s.folder_runs;
    if (!s.objApp || !folder) {
        out.error = !s.objApp ? "Trimly is not running in this host." : "No folder to manage.";
        return out;
    }
    if (f.blnBusy) {
        out.error = kRunInProgress;
        return out;
    }
    if (!options.compress && !options.stationery) {
        out.error = "Nothing to do: neither compression nor stationery removal was asked for.";
        return out;
    }
    if (!have_session(s, out.error)) return out;
    std::string path;
    // The path only feeds the refusal message below; if FolderPath fails, that message names an
    // empty path.
    step([&] { path = FolderPath(folder); });
    switch (CheckFolderStore(s, *folder)) {
        case StoreVerdict::DefaultStore:
            f.blnOtherStore = false;
            break;
        case StoreVerdict::OtherStore:
            f.blnOtherStore = true;
            break;
        case StoreVerdict::Refused:
            out.error = "Cannot manage attachments in " + path +
                        ": only a mailbox of your own or personal folders can be managed.";
            return out;
    }
    // The dialog's form holds the run's totals and options; it is never shown.
    auto run = std::make_shared<frmCompress>(s, frmCompress::Ports{MessageBox(s), Shell(s)});
    run->load_form();
    // chkRemove is always cleared, whatever the options say; the other four boxes take the
    // caller's options.
    run->set_checked("chkRemove", false);
    run->set_checked("chkCompress", options.compress);
    run->set_checked("chkSubfolders", options.subfolders);
    run->set_checked("chkHTML", options.stationery);
    run->set_checked("chkLog", options.log);
    // The zip password and comment item options are cleared on the shared state for every
    // unattended run, whatever an earlier run set.
    s.zip.item_options.blnItemPassword = false;
    s.zip.item_options.blnItemComments = false;
    // blnBusy stays set until the run finishes below, so a second call in between returns
    // kRunInProgress; if a step throws first, Connect::RunFolder clears it and blnFolderRun.
    f.blnBusy = true;
    run->blnCancel = false;
    run->PrepareFolderRun();
    if (options.log) run->StartRunLog(false);
    // failed is true if either the top folder's compression or the subfolder walk reports failure;
    // the walk still runs after a failed top folder.
    bool failed = run->CompressAttachments(folder);
    if (options.subfolders && run->EnumerateFolders(folder)) failed = true;
    if (options.log) run->FinishRunLog();
    run->FinishRunStatistics();
    // The form is closed before its totals are read; the shared pointer keeps the object and its
    // fields alive until the function returns.
    run->close();
    f.blnBusy = false;
    s.zip.blnFolderRun = false;

    out.ran = true;
    out.messages_met = run->lngMessagesMet;
    out.messages_changed = run->lngMessagesChanged;
    out.original_bytes = run->lngOrigBytesTotal;
    out.compressed_bytes = run->lngCompBytesTotal;
    out.attachments = run->intAttachCountTotal;
    out.step_failed = failed;
    // strStopped becomes the error even though ran is true, so a finished run can still carry a
    // message.
    out.error = run->strStopped;
    return out;
}

}  // namespace trimly
