/*
 * Carries administrator (machine) settings into the user's settings and writes defaults where the
 * machine gives none. The copying runs in two passes, CopyMachineSettingsBeforeLevel1 and
 * CopyMachineSettingsAfterLevel1, around the Level 1 list's setup. A machine value reaches the
 * user in one of three ways: a DWORD copy, a list merge through MergeList, or a text write. Some
 * values also set ModuleState flags that mark a setting as fixed or hide parts of the interface.
 * ApplyFirstRunAndDefaults uses the presence of "FirstRun" to decide between full first-run
 * defaults and a repair of missing ones.
 */
#include "addin/core/machine_settings.h"

#include "addin/core/error_log.h"
#include "addin/core/extension_lists.h"
#include "addin/core/install_paths.h"
#include "addin/core/setting_names.h"
#include "addin/core/settings.h"
#include "platform/base/resume.h"

namespace trimly {

namespace {

using platform::step;

// These are the eight item class switches, each copied as a DWORD before the Level 1 list is set
// up.
constexpr const char* kItemSwitches[] = {
    setting::kMailItems,     setting::kPostItems,    setting::kContactItems, setting::kApptItems,
    setting::kDistListItems, setting::kJournalItems, setting::kTaskItems,    setting::kCustomItems};

// An absent or empty-text machine value leaves the user's setting as it is.
void copy_dword(const char* name) {
    step([&] {
        Variant machine = MachineValue(name);
        if (!machine.is_empty()) WriteUserSetting(name, machine.as_long(), REG_DWORD);
    });
}

// The machine list is combined with the user's through MergeList instead of replacing it.
void merge(const char* name) {
    step([&] {
        Variant machine = MachineValue(name);
        if (!machine.is_empty()) MergeList(machine.as_text(), name);
    });
}

}  // namespace

Variant MachineValue(const char* name) {
    Variant machine = ReadMachineSetting(name);
    // For example, a machine text "" becomes an empty Variant, so it cannot override the user; "0"
    // is kept.
    if (const std::string* text = machine.text_if(); text && text->empty()) return Variant();
    return machine;
}

// The administrator flags count when the value is 1, and also when it is a text that
// does not read as a number, the empty text included.
bool AdminFlag(const char* name) {
    Variant machine = ReadMachineSetting(name);
    if (machine.text_if() && !machine.reads_as_number()) return true;
    // A number other than 1, or an absent value, gives false.
    return machine == Variant(1);
}

void CopyMachineSettingsBeforeLevel1(ModuleState&) {
    for (const char* name : kItemSwitches) copy_dword(name);
    merge(setting::kExclude);
    copy_dword(setting::kBlockOn);
}

void CopyMachineSettingsAfterLevel1(ModuleState& state) {
    merge(setting::kBlock);
    merge(setting::kExcludeCompress);
    for (const char* name : {setting::kAlwaysSelfEx, setting::kAlwaysReset, setting::kCheck,
                             setting::kWarn, setting::kNoMessage})
        copy_dword(name);
    step([&] {
        // A machine "Combine" is written as text and marks the setting as fixed in `state`.
        Variant machine = MachineValue(setting::kCombine);
        if (machine.is_empty()) return;
        WriteUserSetting(setting::kCombine, machine.as_text(), REG_SZ);
        state.blnCombineFixed = true;
    });
    step([&] {
        Variant machine = MachineValue(setting::kOnOffState);
        if (machine.is_empty()) return;
        WriteUserSetting(setting::kOnOffState, machine.as_long(), REG_DWORD);
        // The user setting is written, and the flag in `state` marks it as set by the machine.
        state.blnOnOffFixed = true;
    });
    if (AdminFlag("NoUI")) state.blnNoUI = true;
    if (AdminFlag("NoOptions")) state.blnNoOptions = true;
    if (AdminFlag("NoPage")) state.blnNoPage = true;
    if (AdminFlag("NoManageAttachments")) state.blnNoManage = true;
    step([&] {
        Variant machine = MachineValue(setting::kZipBytes);
        if (machine.is_empty()) return;
        // The value is kept in `state` for this session and also written to the user settings.
        state.lngMinZipBytes = machine.as_long();
        WriteUserSetting(setting::kZipBytes, state.lngMinZipBytes, REG_DWORD);
    });
}

// Each default is written only where the machine has no value, and it replaces whatever the user
// has. The callers limit this to the first run or to a missing "Combine".
void WriteDefaults(const ModuleState& state, bool first_run) {
    struct Default {
        const char* name;
        Variant value;
        DWORD type;
    };
    const Default defaults[] = {
        {setting::kMailItems, 1, REG_DWORD},
        {setting::kPostItems, 0, REG_DWORD},
        {setting::kContactItems, 0, REG_DWORD},
        {setting::kApptItems, 1, REG_DWORD},
        {setting::kDistListItems, 0, REG_DWORD},
        {setting::kJournalItems, 0, REG_DWORD},
        {setting::kTaskItems, 1, REG_DWORD},
        {setting::kCustomItems, 0, REG_DWORD},
        {setting::kOnOffState, 1, REG_DWORD},
        {setting::kCombine, "1", REG_SZ},
        {setting::kExclude, kDefaultExcludeList, REG_SZ},
        {setting::kBlockOn, 0, REG_DWORD},
        {setting::kWarn, state.blnOutlookSecurity ? 0 : 1, REG_DWORD},
        {setting::kCheck, 1, REG_DWORD},
        {setting::kExcludeCompress, kDefaultExcludeList, REG_SZ},
        {setting::kAlwaysSelfEx, 0, REG_DWORD},
        {setting::kAlwaysReset, 1, REG_DWORD},
    };
    for (const auto& d : defaults) {
        step([&] {
            if (MachineValue(d.name).is_empty()) WriteUserSetting(d.name, d.value, d.type);
        });
    }
    // "32Bit" is written on every call; "Comments" is reset to 0 only on the first run.
    WriteUserSetting(setting::k32Bit, 1, REG_DWORD);
    if (first_run) WriteUserSetting("Comments", 0, REG_DWORD);
}

void ApplyFirstRunAndDefaults(const ModuleState& state, const std::string& level1_list,
                              const std::function<void()>& register_event_source) {
    // Registration happens only where the system keeps an event log. "EventLog" is set to 1 after
    // the callback's step, also when no callback was given.
    auto register_source = [&] {
        if (!IsWindowsNT()) return;
        step([&] {
            if (register_event_source) register_event_source();
        });
        WriteUserSetting(setting::kEventLog, 1, REG_DWORD);
    };
    // An absent "FirstRun" marks the first run; it is then written as "0", so later calls take the
    // other branch.
    if (ReadUserSetting(setting::kFirstRun).is_empty()) {
        WriteUserSetting(setting::kFirstRun, "0", REG_SZ);
        register_source();
        WriteDefaults(state, true);
    } else {
        if (ReadUserSetting(setting::kEventLog).is_empty()) register_source();
        // A missing "Combine" is taken as a sign of missing defaults, so they are written again
        // without the first-run reset.
        if (ReadUserSetting(setting::kCombine).is_empty()) WriteDefaults(state, false);
    }
    // Whenever the machine has no "Block" value, the user's "Block" is set to the given list on
    // every call.
    if (MachineValue(setting::kBlock).is_empty())
        WriteUserSetting(setting::kBlock, level1_list, REG_SZ);
}

}  // namespace trimly
