/*
 * Connect is the object the host connects. OnConnection builds a Trimly and runs the startup
 * settings steps, but only when the host has a window. OnDisconnection shuts that Trimly down and
 * drops it. GetOutlookInfo and RunFolder serve clients straight from the shared ModuleState,
 * whether or not a Trimly exists. Each entry point catches every exception and logs it, so no
 * exception reaches the host.
 */
#include "addin/lifecycle/connect.h"

#include "addin/compression/level1_security.h"
#include "addin/core/entry_points.h"
#include "addin/core/error_log.h"
#include "addin/core/machine_settings.h"
#include "addin/diagnostics/environment_report.h"
#include "addin/diagnostics/event_source.h"
#include "addin/folders/unattended_run.h"
#include "platform/base/resume.h"

namespace trimly {

using platform::step;

// Each known id gets this cast to the matching base, so the pointer is adjusted for that
// interface; any other id gets null.
void* Connect::query_interface(std::string_view id) {
    if (id == host::COMAddInConnection::kInterfaceId)
        return static_cast<host::COMAddInConnection*>(this);
    if (id == ITrimlyAddin::kInterfaceId) return static_cast<ITrimlyAddin*>(this);
    if (id == host::FolderRunner::kInterfaceId) return static_cast<host::FolderRunner*>(this);
    return nullptr;
}

void Connect::OnConnection(const std::shared_ptr<host::Application>& application, int,
                           const std::shared_ptr<host::COMAddIn>& addin_instance,
                           std::vector<Variant>&) {
    try {
        // Started without windows (by automation): stay inert for the whole connection.
        bool windows = true;
        // If the windows cannot be counted, windows stays true and the add-in starts as usual.
        step([&] {
            windows =
                application->Explorers()->Count() != 0 || application->Inspectors()->Count() != 0;
        });
        if (!windows) return;
        std::string level1_list;
        // The level1 list is read before InitAddin and used after the machine settings are copied,
        // in the order copy-before, adjust, copy-after, then first-run defaults.
        step([&] { level1_list = StartupLevel1List(); });
        // A Trimly left from an earlier connection is reused rather than rebuilt.
        if (!trimly_) trimly_ = std::make_unique<Trimly>(state_);
        std::string prog_id = kProgId;
        // kProgId stays when the add-in instance cannot give its ProgId.
        step([&] { prog_id = addin_instance->ProgId(); });
        // InitAddin is not wrapped in step: if it throws, the settings steps below are skipped and
        // the catch logs the error.
        trimly_->InitAddin(application, prog_id);
        step([&] { CopyMachineSettingsBeforeLevel1(state_); });
        step([&] { AdjustLevel1List(state_, level1_list); });
        step([&] { CopyMachineSettingsAfterLevel1(state_); });
        step([&] {
            ApplyFirstRunAndDefaults(state_, level1_list, [] { RegisterEventSource("Trimly"); });
        });
    } catch (...) {
        // The host always sees a successful connection.
        LogError("OnConnection " + platform::current_exception_text());
    }
}

void Connect::OnDisconnection(int, std::vector<Variant>&) {
    try {
        // A connection that stayed inert never made a Trimly, so there is nothing to shut down.
        if (!trimly_) return;
        trimly_->ShutdownAddin();
        trimly_.reset();
    } catch (...) {
        LogError("OnDisconnection " + platform::current_exception_text());
    }
}

std::string Connect::GetOutlookInfo() {
    try {
        return OutlookInfoReport(state_.objApp);
    } catch (...) {
        LogError("GetOutlookInfo " + platform::current_exception_text(), kEventWarning);
        return "Outlook object not available";
    }
}

host::FolderRunOutcome Connect::RunFolder(const std::shared_ptr<host::Folder>& folder,
                                          const host::FolderRunOptions& options) {
    try {
        // This works without OnConnection having set anything up; with objApp null the run returns
        // "Trimly is not running in this host." as its error.
        return RunFolderUnattended(state_, folder, options);
    } catch (...) {
        const std::string why = platform::current_exception_text();
        LogError("RunFolder " + why);
        // The run cannot have left the add-in busy for the next one.
        state_.folder_runs.blnBusy = false;
        state_.zip.blnFolderRun = false;
        // A fresh outcome with only the exception text as its error.
        host::FolderRunOutcome out;
        out.error = why;
        return out;
    }
}

}  // namespace trimly
