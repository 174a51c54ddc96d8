#include "addin/core/machine_settings.h"

#include "addin/core/error_log.h"
#include "addin/core/extension_lists.h"
#include "addin/core/install_paths.h"
#include "addin/core/settings.h"
#include "platform/base/resume.h"

namespace trimly {

namespace {

using platform::step;

constexpr const char* kItemSwitches[] = {"MailItems", "PostItems",     "ContactItems",
                                         "ApptItems", "DistListItems", "JournalItems",
                                         "TaskItems", "CustomItems"};

void copy_dword(const char* name) {
    step([&] {
        Variant machine = MachineValue(name);
        if (!machine.is_empty()) WriteUserSetting(name, machine.as_long(), REG_DWORD);
    });
}

void merge(const char* name) {
    step([&] {
        Variant machine = MachineValue(name);
        if (!machine.is_empty()) MergeList(machine.as_text(), name);
    });
}

}  // namespace

Variant MachineValue(const char* name) {
    Variant machine = ReadMachineSetting(name);
    if (const std::string* text = machine.text_if(); text && text->empty()) return Variant();
    return machine;
}

// The administrator flags count when the value is 1, and also when it is a text that
// does not read as a number, the empty text included.
bool AdminFlag(const char* name) {
    Variant machine = ReadMachineSetting(name);
    if (machine.text_if() && !machine.reads_as_number()) return true;
    return machine == Variant(1);
}

void CopyMachineSettingsBeforeLevel1(ModuleState&) {
    for (const char* name : kItemSwitches) copy_dword(name);
    merge("Exclude");
    copy_dword("BlockOn");
}

void CopyMachineSettingsAfterLevel1(ModuleState& state) {
    merge("Block");
    merge("ExcludeCompress");
    for (const char* name : {"AlwaysSelfEx", "AlwaysReset", "Check", "Warn", "NoMessage"})
        copy_dword(name);
    step([&] {
        Variant machine = MachineValue("Combine");
        if (machine.is_empty()) return;
        WriteUserSetting("Combine", machine.as_text(), REG_SZ);
        state.blnCombineFixed = true;
    });
    step([&] {
        Variant machine = MachineValue("OnOffState");
        if (machine.is_empty()) return;
        WriteUserSetting("OnOffState", machine.as_long(), REG_DWORD);
        state.blnOnOffFixed = true;
    });
    if (AdminFlag("NoUI")) state.blnNoUI = true;
    if (AdminFlag("NoOptions")) state.blnNoOptions = true;
    if (AdminFlag("NoPage")) state.blnNoPage = true;
    if (AdminFlag("NoManageAttachments")) state.blnNoManage = true;
    step([&] {
        Variant machine = MachineValue("ZipBytes");
        if (machine.is_empty()) return;
        state.lngMinZipBytes = machine.as_long();
        WriteUserSetting("ZipBytes", state.lngMinZipBytes, REG_DWORD);
    });
}

void WriteDefaults(const ModuleState& state, bool first_run) {
    struct Default {
        const char* name;
        Variant value;
        DWORD type;
    };
    const Default defaults[] = {
        {"MailItems", 1, REG_DWORD},
        {"PostItems", 0, REG_DWORD},
        {"ContactItems", 0, REG_DWORD},
        {"ApptItems", 1, REG_DWORD},
        {"DistListItems", 0, REG_DWORD},
        {"JournalItems", 0, REG_DWORD},
        {"TaskItems", 1, REG_DWORD},
        {"CustomItems", 0, REG_DWORD},
        {"OnOffState", 1, REG_DWORD},
        {"Combine", "1", REG_SZ},
        {"Exclude", kDefaultExcludeList, REG_SZ},
        {"BlockOn", 0, REG_DWORD},
        {"Warn", state.blnOutlookSecurity ? 0 : 1, REG_DWORD},
        {"Check", 1, REG_DWORD},
        {"ExcludeCompress", kDefaultExcludeList, REG_SZ},
        {"AlwaysSelfEx", 0, REG_DWORD},
        {"AlwaysReset", 1, REG_DWORD},
    };
    for (const auto& d : defaults) {
        step([&] {
            if (MachineValue(d.name).is_empty()) WriteUserSetting(d.name, d.value, d.type);
        });
    }
    WriteUserSetting("32bit", 1, REG_DWORD);
    if (first_run) WriteUserSetting("Comments", 0, REG_DWORD);
}

void ApplyFirstRunAndDefaults(const ModuleState& state, const std::string& level1_list,
                              const std::function<void()>& register_event_source) {
    auto register_source = [&] {
        if (!IsWindowsNT()) return;
        step([&] {
            if (register_event_source) register_event_source();
        });
        WriteUserSetting("EventLog", 1, REG_DWORD);
    };
    if (ReadUserSetting("FirstRun").is_empty()) {
        WriteUserSetting("FirstRun", "0", REG_SZ);
        register_source();
        WriteDefaults(state, true);
    } else {
        if (ReadUserSetting("EventLog").is_empty()) register_source();
        if (ReadUserSetting("Combine").is_empty()) WriteDefaults(state, false);
    }
    if (MachineValue("Block").is_empty()) WriteUserSetting("Block", level1_list, REG_SZ);
}

}  // namespace trimly
