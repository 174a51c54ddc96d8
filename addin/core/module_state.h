#pragma once
// The add-in's module state: what lives as long as the library stays loaded, so a
// second connection in the same process starts with what the first one left. Tests
// make a fresh one instead of touching globals.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "addin/core/compression_results.h"
#include "addin/core/folder_run_state.h"
#include "addin/core/toolbar_state.h"
#include "addin/core/zip_job_state.h"
#include "platform/forms/renderer.h"
#include "platform/mailapi/cdo.h"
#include "platform/mailapi/outlook.h"
#include "platform/system/dialogs.h"
#include "platform/system/system.h"

namespace trimly {

struct ModuleState;

// What send-time compression asks of the subsystems above it (the item windows' buttons,
// the options form, the statistics store). The lifecycle fills these in as the add-in
// connects; until then each is empty and the step is left out.
struct UpwardCalls {
    std::function<void(ModuleState&, const std::shared_ptr<host::Inspector>&,
                       const std::shared_ptr<host::Item>&)>
        setup_inspector_bar;
    std::function<void(ModuleState&)> unload_options_form;
    std::function<bool(ModuleState&)> save_results;
};

struct ModuleState {
    // Empty means the add-in is not running.
    std::shared_ptr<host::Application> objApp;
    std::shared_ptr<host::cdo::Session> objSession;
    bool blnCDO = false;
    std::string strMailOptionsKey;
    bool blnOutlookSecurity = false;
    std::int16_t intAdminSettings = 0;
    bool blnNoCustomization = false;
    bool blnNoMessage = false;
    std::int32_t lngMinZipBytes = 0;
    // Only ever set to true.
    bool blnNoUI = false;
    bool blnNoOptions = false;
    bool blnNoPage = false;
    bool blnNoManage = false;
    bool blnCombineFixed = false;
    bool blnOnOffFixed = false;
    bool blnAllowUserAttach = false;
    // The help file the help buttons open.
    std::string strHelpFile;

    // Send-time compression and Level 1 security.
    ZipJobState zip;
    bool blnBlockOn = false;
    // Set while Level 1 security saves a marker on an item: compression stays out.
    bool blnSavingMarker = false;
    // Whether the statistics were read from (or first written to) the mailbox.
    bool blnResultsLoaded = false;
    CompressionResults results;
    // The stored totals as this process last read or wrote them: a save adds what
    // `results` gained since to what is stored then, so processes never undo each other.
    CompressionResults results_saved;

    // Folder runs, attachment removal and the schedule.
    FolderRunState folder_runs;
    // The explorer toolbar and the item windows' buttons.
    ToolbarState toolbars;

    // Forms shown without waiting for them, and what shows them; the dialogs and the
    // pointer of the host (set at connection from the host's application object).
    std::shared_ptr<platform::forms::Renderer> forms_renderer;
    std::shared_ptr<platform::system::FileDialogPort> file_dialog;
    std::shared_ptr<platform::system::FolderBrowserPort> folder_browser;
    std::shared_ptr<platform::system::BusyPointerPort> busy_pointer;
    std::shared_ptr<platform::forms::Form> frmOptions;
    // The host's message box and shell; see MessageBox() and Shell() for their use.
    std::shared_ptr<platform::system::MessageBoxPort> message_box;
    std::shared_ptr<platform::system::ShellPort> shell;

    UpwardCalls upward;
};

// The message box and shell the add-in talks through: the host's, or where it offers
// none (a batch run, a host without a person), a terminal box and the desktop's
// opener, made once for this state.
platform::system::MessageBoxPort& MessageBox(ModuleState& state);
platform::system::ShellPort& Shell(ModuleState& state);

// The one state of the loaded add-in.
ModuleState& module_state();

}  // namespace trimly
