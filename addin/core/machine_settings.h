#pragma once
// What start-up does with the administrator's machine-wide values and the defaults.
#include <functional>
#include <string>

#include "addin/core/module_state.h"
#include "platform/base/variant.h"

namespace trimly {

// A machine-wide value that counts (a DWORD 0 does, an empty text does not), else empty.
platform::Variant MachineValue(const char* name);

// A machine-wide administrator flag ("NoUI", "NoManageAttachments", ...): set when it is
// 1, and also when it is a text that does not read as a number, the empty text included.
bool AdminFlag(const char* name);

// The item switches, "Exclude" and "BlockOn": copied before the Level 1 list is worked out.
void CopyMachineSettingsBeforeLevel1(ModuleState& state);
// "Block", "ExcludeCompress", the other switches, "Combine", "OnOffState", the
// administrator flags and "ZipBytes": copied after it.
void CopyMachineSettingsAfterLevel1(ModuleState& state);

// Writes every default whose machine-wide value is empty; "Comments" on the first run
// only.
void WriteDefaults(const ModuleState& state, bool first_run);

// The first-run and defaults step of start-up: on the first run writes "FirstRun",
// registers the event source and writes the defaults; later, registers it when
// "EventLog" is empty and writes the defaults when "Combine" is empty; in every case
// "Block" := level1_list unless the machine has a "Block". register_event_source is
// called only where the system keeps an event log; "EventLog" = 1 follows it.
void ApplyFirstRunAndDefaults(const ModuleState& state, const std::string& level1_list,
                              const std::function<void()>& register_event_source);

}  // namespace trimly
