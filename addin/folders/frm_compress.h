#pragma once
// "Manage Attachments": compress, remove stationery from, or strip the attachments of
// the items of one folder. The same form, loaded hidden, runs scheduled compression.
// The run's totals and log are members of the form; the per-folder counters live in
// the module state, as the zip jobs add to them.
#include <cstdint>
#include <memory>
#include <string>

#include "addin/core/module_state.h"
#include "platform/base/host_error.h"
#include "platform/forms/form.h"
#include "platform/mailapi/cdo.h"
#include "platform/mailapi/outlook.h"
#include "platform/system/dialogs.h"
#include "platform/system/system.h"

namespace trimly {

inline constexpr int kManageHelpContext = 30;
// Shown when the person asks for a run while one goes on.
inline constexpr const char* kRunInProgress =
    "Trimly is managing attachments now. Wait until it has finished, or click Cancel in its "
    "window to stop it.";

class frmCompress : public platform::forms::Form {
  public:
    struct Ports {
        platform::system::MessageBoxPort& box;
        platform::system::ShellPort& shell;
    };
    frmCompress(ModuleState& state, Ports ports);

    // ---- the run (public members and methods) ----
    std::string strLogBody;
    std::int32_t lngOrigBytesTotal = 0;
    std::int32_t lngCompBytesTotal = 0;
    std::int16_t intAttachCountTotal = 0;
    bool blnCancel = false;
    // Signed or encrypted messages the run left as they were.
    std::int32_t lngSkippedSecureTotal = 0;
    // Messages with attachments the run met, and those it changed: what the person is
    // told of a run that stops on an error.
    long lngMessagesMet = 0;
    long lngMessagesChanged = 0;
    // Why the run stopped before its end; empty when it did not.
    std::string strStopped;
    // The log message being written, when the run keeps a log.
    std::shared_ptr<host::Item> objLogItem;

    // Processes one folder's messages; true when an error was met.
    bool CompressAttachments(const std::shared_ptr<host::Folder>& objFolder);
    // Every subfolder, depth first; true when an error was met.
    bool EnumerateFolders(const std::shared_ptr<host::Folder>& objParentFolder);
    void CompressItemAttachments(host::cdo::Message& message, bool blnCustomItems);
    void DeleteStationery(host::cdo::Message& objItemCDO, const std::string& strFileName);
    void DisplayStatus(const std::string& strCaption);
    // Strips every attachment from the selected items; true when an error was met.
    bool RemoveAttachments(const std::shared_ptr<host::Selection>& objSelect);

    // Shared with the scheduled run.
    void PrepareFolderRun();
    // The log message in the Inbox, its subject and the start of its body.
    void StartRunLog(bool scheduled);
    // The total row and end, stored in the Inbox.
    void FinishRunLog();
    // The run's bytes into the statistics (default store only), saved.
    void FinishRunStatistics();
    // Ends the run on an error it cannot go on after (a full disk), saying so.
    // `where`: the message and folder the run stopped at, for a store that went away.
    void StopOnError(const platform::HostError& error, long not_reached, const std::string& where);

    // ---- controls ----
    void cmdOK_Click();
    void cmdCancel_Click();
    void cmdSchedule_Click();
    void cmdResults_Click();
    void cmdExclude_Click();
    void cmdHelp_Click();
    void chkCompress_Click();  // also chkHTML
    void chkRemove_Click();

    bool checked(const char* control) const;
    void set_checked(const char* control, bool on);
    // The folder the form names, made the explorer's current one when the user moved
    // away meanwhile; the explorer's current folder when the name finds none.
    std::shared_ptr<host::Folder> NamedFolder(std::shared_ptr<host::Explorer>& explorer);
    // Lets pending window messages run (Cancel, repaints, timers).
    void DoEvents();
    ModuleState& state() { return state_; }

  protected:
    void load() override;
    void close_box_clicked() override;

  private:
    // The stationery picture of an HTML item, deleted when found.
    void RemoveStationery(host::cdo::Message& message);
    std::shared_ptr<host::Item> outlook_item(host::cdo::Message& message);
    void unload_self();
    // True (and the person told) when a run began while the dialog asked its question.
    bool started_meanwhile();

    // The Outlook item of the message at hand, dropped with the message.
    std::shared_ptr<host::Item> item_;
    const host::cdo::Message* item_of_ = nullptr;

    ModuleState& state_;
    Ports ports_;
};

// The dialog loaded in the module state, or null.
std::shared_ptr<frmCompress> LoadedCompressForm(ModuleState& state);

// True for a message whose signature or encryption a rewrite would break.
bool IsSignedOrEncrypted(host::cdo::Message& message);

}  // namespace trimly
