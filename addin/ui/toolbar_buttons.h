#pragma once
// What the explorer bar and the item windows' buttons have in common: the button
// texts and faces, the two toggle states, finding and deleting controls by tag, and
// the tests on the host (Word as the e-mail editor, its major version).
#include <memory>
#include <string>

#include "addin/core/module_state.h"
#include "platform/mailapi/command_bars.h"

namespace trimly {

inline constexpr const char* kBarName = "Trimly";
inline constexpr const char* kOnOffTooltip = "Toggle On/Off";
inline constexpr const char* kOnOffDescription =
    "If Trimly is On, automatically creates a zip file for each attachment in the message.";
inline constexpr const char* kCombineTooltip = "Toggle Combine/Separate";
inline constexpr const char* kCombineDescription =
    "Creates combined or separate zip for Trimly operations";
inline constexpr const char* kOptionsTooltip = "Trimly Options";
inline constexpr int kOptionsFace = 2102;
inline constexpr const char* kNewMessageFirstText =
    "You must create a new message before you set Trimly Options.";

// "!<" + ProgID + ">": the host routes the button's clicks to this add-in.
std::string OnActionText();

// Caption, face and state of the On/Off toggle (state On: pressed).
void PutOnOffState(host::CommandBarButton& button, bool on);
// Caption, face and state of the Combine/Separate toggle.
void PutCombineState(host::CommandBarButton& button, bool combine);
// Every property of a toggle as it is made: the state above plus tag, tooltip,
// description, style and group start.
void MakeOnOffButton(host::CommandBarButton& button, const std::string& tag, bool on);
void MakeCombineButton(host::CommandBarButton& button, const std::string& tag, bool combine);
void MakeOptionsButton(host::CommandBarButton& button, const std::string& tag);

// The settings behind the toggles: "OnOffState" as a Boolean, "Combine" as an integer.
bool OnOffSetting();
bool CombineSetting();
// After a toggle was made: "Combine" = "1" where there is no value yet.
void ConfirmCombineSetting(const ModuleState& state);

// Visibility rules of the toggles.
bool OnOffHidden(const ModuleState& state);
bool CombineHidden(const ModuleState& state);
bool OptionsHidden(const ModuleState& state);

// Word is the e-mail editor: "EditorPreference" under the running host's mail options.
bool WordIsEditor(const ModuleState& state);
// The number before the first dot of the host's version; 0 when unknown.
int HostMajorVersion(const ModuleState& state);
// The explorer carries the toggles only for Word as the editor of the first host version.
bool ExplorerHasToggles(const ModuleState& state);

// A bar by name, or null when there is none.
std::shared_ptr<host::CommandBar> FindBar(const std::shared_ptr<host::CommandBars>& bars,
                                          const std::string& name);
// Deletes the control with the tag from the bar when it is there; false when not.
bool DeleteControl(const std::shared_ptr<host::CommandBar>& bar, const std::string& tag);

}  // namespace trimly
