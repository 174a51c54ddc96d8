/*
 * Gives the three item-window buttons their look and reads the settings and flags that decide
 * their state and visibility. Put*State sets caption, face and pressed state from a boolean, and
 * Make*Button wraps that with the fixed description, tag, tooltip and style. The Hidden functions
 * combine blnNoUI with the per-button flags of ModuleState. The rest detect Word as the mail
 * editor and the host's major version, and find bars or delete controls by name or tag.
 */
#include "addin/ui/toolbar_buttons.h"

#include "addin/core/setting_names.h"
#include "addin/core/settings.h"
#include "platform/base/resume.h"

namespace trimly {

using platform::step;

std::string OnActionText() {
    // OnAction text "!<ProgID>" routes a button's click to the add-in named by kProgId.
    return std::string("!<") + kProgId + ">";
}

void PutOnOffState(host::CommandBarButton& button, bool on) {
    button.set_Caption(on ? "&Trimly On" : "&Trimly Off");
    button.set_FaceId(on ? 1087 : 1088);
    // Pressed when on, raised when off, so the state shows even without the caption.
    button.set_State(on ? host::msoButtonDown : host::msoButtonUp);
}

void PutCombineState(host::CommandBarButton& button, bool combine) {
    button.set_Caption(combine ? "Combine" : "Separate");
    button.set_FaceId(combine ? 1651 : 1650);
    button.set_State(combine ? host::msoButtonDown : host::msoButtonUp);
}

// Each property is set in its own step, so one that fails leaves the others set.
void MakeOnOffButton(host::CommandBarButton& button, const std::string& tag, bool on) {
    step([&] { button.set_DescriptionText(kOnOffDescription); });
    step([&] { button.set_BeginGroup(true); });
    step([&] { PutOnOffState(button, on); });
    step([&] { button.set_Tag(tag); });
    step([&] { button.set_TooltipText(kOnOffTooltip); });
    step([&] { button.set_Style(host::msoButtonIconAndCaption); });
}

void MakeCombineButton(host::CommandBarButton& button, const std::string& tag, bool combine) {
    step([&] { button.set_DescriptionText(kCombineDescription); });
    step([&] { button.set_BeginGroup(true); });
    step([&] { PutCombineState(button, combine); });
    step([&] { button.set_Tag(tag); });
    step([&] { button.set_TooltipText(kCombineTooltip); });
    step([&] { button.set_Style(host::msoButtonIconAndCaption); });
}

void MakeOptionsButton(host::CommandBarButton& button, const std::string& tag) {
    step([&] { button.set_FaceId(kOptionsFace); });
    step([&] { button.set_Tag(tag); });
    step([&] { button.set_TooltipText(kOptionsTooltip); });
    // Icon only, unlike the other two, which show icon and caption.
    step([&] { button.set_Style(host::msoButtonIcon); });
    step([&] { button.set_BeginGroup(true); });
}

bool OnOffSetting() {
    return ReadUserSetting(setting::kOnOffState).as_bool();
}

bool CombineSetting() {
    // Read as a number: "1" gives true, "0" false.
    return ReadUserSetting(setting::kCombine).as_long() != 0;
}

void ConfirmCombineSetting(const ModuleState& state) {
    // A value the administrator fixed, or the user's own choice of separate archives,
    // stays as it is: only a missing value gets the default.
    if (state.blnCombineFixed || !ReadUserSetting(setting::kCombine).is_empty()) return;
    WriteUserSetting(setting::kCombine, "1", REG_SZ);
}

bool OnOffHidden(const ModuleState& state) {
    // blnNoUI hides all three buttons; each fixed setting hides just its own.
    return state.blnNoUI || state.blnOnOffFixed;
}
bool CombineHidden(const ModuleState& state) {
    return state.blnNoUI || state.blnCombineFixed;
}
bool OptionsHidden(const ModuleState& state) {
    return state.blnNoUI || state.blnNoOptions;
}

bool WordIsEditor(const ModuleState& state) {
    const std::int32_t pref =
        ReadSetting(HKEY_CURRENT_USER, state.strMailOptionsKey, "EditorPreference").as_long();
    // Only these three stored values count as Word being the editor; any other value does not.
    return pref == 0x10001 || pref == 0x20001 || pref == 0x30001;
}

int HostMajorVersion(const ModuleState& state) {
    int major = 0;
    step([&] {
        const std::string version = platform::set_object(state.objApp).Version();
        // The text before the first dot: "9.0.0.2711" gives 9. Text without a dot is read whole,
        // and text that is not a number gives 0, as does a failed Version call.
        major = std::atoi(version.substr(0, version.find('.')).c_str());
    });
    return major;
}

bool ExplorerHasToggles(const ModuleState& state) {
    // True only with Word as editor on major version 9.
    return WordIsEditor(state) && HostMajorVersion(state) == 9;
}

std::shared_ptr<host::CommandBar> FindBar(const std::shared_ptr<host::CommandBars>& bars,
                                          const std::string& name) {
    if (!bars) return nullptr;
    // Linear search over the 1-based collection by Name; a null collection or no match returns
    // null.
    for (long i = 1, n = bars->Count(); i <= n; ++i) {
        auto bar = bars->Item(i);
        if (bar && bar->Name() == name) return bar;
    }
    return nullptr;
}

// Returns true only when a control with the tag was found and deleted; a null bar or no match
// returns false.
bool DeleteControl(const std::shared_ptr<host::CommandBar>& bar, const std::string& tag) {
    if (!bar) return false;
    auto control = bar->FindControl(tag);
    if (!control) return false;
    control->Delete();
    return true;
}

}  // namespace trimly
