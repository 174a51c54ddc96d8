/*
 * Gets a working CDO session into the module state and, when logon fails, asks the user whether to
 * install the host's CDO feature. CheckCDO tries a logon and logs a failure as a warning. Then,
 * unless NoWarningCDO was earlier set to 1, it offers the install. A refusal, a failed install or
 * a second failed logon each ends with the question whether to keep prompting, where No stores
 * NoWarningCDO = 1. InstallCDO asks Windows Installer about the feature under the host's product
 * code and configures it locally when needed.
 */
#include "addin/diagnostics/cdo_check.h"

#include "addin/core/error_line.h"
#include "addin/core/error_log.h"
#include "addin/core/setting_names.h"
#include "addin/core/settings.h"
#include "platform/com/com.h"
#include "platform/system/system.h"

namespace trimly {

namespace sys = platform::system;

namespace {

constexpr const char* kCrLf = "\r\n";

// Creates and logs on a session; raises HostError when CDO is missing or fails.
std::shared_ptr<host::cdo::Session> logon() {
    auto session = platform::com::create<host::cdo::Session>("MAPI.Session");
    session->Logon("", "", false, false);
    return session;
}

void log_logon_error(const platform::HostError& e) {
    LogError(ErrorLine("CheckCDO", e), kEventWarning);
}

bool ask(ModuleState& state, const std::string& text) {
    // Only a Yes answer counts; any other result of the box reads as No.
    return MessageBox(state).show(text, sys::vbYesNo + sys::vbQuestion, "Trimly") == sys::vbYes;
}

// "Continue to prompt me?" answered No silences the offer for good.
void ask_continue(ModuleState& state, const std::string& text) {
    if (!ask(state, text)) WriteUserSetting(setting::kNoWarningCDO, 1, REG_DWORD);
}

const std::string kCannotInstall =
    std::string("Trimly cannot find or install the Collaboration Data Objects component.") + kCrLf +
    "Attachment management in folders will be disabled until CDO is installed." + kCrLf +
    "Continue to prompt me about CDO installation?";

}  // namespace

bool CheckCDO(ModuleState& state) {
    try {
        state.objSession = logon();
        return true;
    } catch (const platform::HostError& e) {
        log_logon_error(e);
    }
    // The silence flag is read only after a failed logon, so a working session never consults it.
    if (ReadUserSetting(setting::kNoWarningCDO) == Variant(1)) return false;
    if (!ask(state, std::string(
                        "Trimly Attachment management requires Collaboration Data Objects (CDO).") +
                        kCrLf +
                        "You will need to access to your Microsoft Office CD or network "
                        "installation share." +
                        kCrLf + "Install Collaboration Data Objects?")) {
        ask_continue(
            state,
            std::string("Management of attachments in folders will not be available until CDO is "
                        "installed.") +
                kCrLf + "Continue to prompt me about CDO installation?");
        return false;
    }
    if (!InstallCDO(state)) {
        ask_continue(state, kCannotInstall);
        return false;
    }
    try {
        state.objSession = logon();
        return true;
    } catch (const platform::HostError& e) {
        // The user is asked before the second logon's error is logged.
        ask_continue(state, kCannotInstall);
        log_logon_error(e);
    }
    return false;
}

bool InstallCDO(ModuleState& state) {
    try {
        // Without the application object the product code passed on is empty text.
        std::string product = state.objApp ? state.objApp->ProductCode() : std::string();
        auto installer = platform::com::create<host::Installer>("WindowsInstaller.Installer");
        // A feature that is already local returns true without any configuration call.
        if (installer->FeatureState(product, "OutlookCDO") == host::INSTALLSTATE_LOCAL) return true;
        installer->ConfigureFeature(product, "OutlookCDO", host::INSTALLSTATE_LOCAL);
        return true;
    } catch (const platform::HostError&) {
        return false;
    }
}

}  // namespace trimly
