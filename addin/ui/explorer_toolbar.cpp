/*
 * Builds and keeps the explorer's Trimly command bar. With CDO it carries the Manage, Results and
 * Help buttons, and where ExplorerHasToggles holds it also carries the on/off, combine and options
 * toggles. BuildExplorerToolbar runs for an explorer after reading the administrator's flags into
 * the state; ExplorerFolderSwitch redoes the folder part on each switch and hides the bar for a
 * non-folder; SaveBarPosition and RestoreBarPosition carry the bar's place through the user's
 * settings. Buttons are looked up by tag before any is added, so a rebuild reuses what the bar
 * holds, and most host calls run inside step so one failing call leaves the rest to run.
 */
#include "addin/ui/explorer_toolbar.h"

#include "addin/core/machine_settings.h"
#include "addin/core/setting_names.h"
#include "addin/core/settings.h"
#include "addin/ui/frm_options.h"
#include "addin/ui/toolbar_buttons.h"
#include "platform/base/resume.h"
#include "platform/system/system.h"

namespace trimly {

using platform::set_object;
using platform::step;
namespace sys = platform::system;

namespace {

// The folder features' buttons: Manage, Results and Help, in the bar's order.
struct FolderButton {
    // The state slot that holds this button, reached through toolbars.button by put_folder_buttons
    // and delete_folder_buttons.
    ToolbarButton member;
    const char* tag;
    // Used only when the button is created: startup_caption, with its accelerator, when
    // BuildExplorerToolbar adds it, and switch_caption, without one, when a folder switch adds it.
    const char* startup_caption;
    const char* switch_caption;
    int face;
    const char* tooltip;
};
constexpr FolderButton kFolderButtons[] = {
    {ToolbarButton::ToolMenu, "Trimly Tool", "&Manage", "Manage", 1709,
     "Manage Attachments in Folder"},
    {ToolbarButton::Results, "Trimly Results", "Res&ults", "Results", 17,
     "Show Trimly compression results"},
    {ToolbarButton::Help, "Trimly Help Explorer", "Help", "Help", 2133, "Display Trimly Help"},
};
// The tags the toggles are deleted by; put_explorer_toggles and the click handlers name the same
// strings directly.
constexpr const char* kToggleTags[] = {"TrimlyExpl", "TrimlyCombineExpl", "TrimlyOptionsExpl"};

// Results alone depends on when it is asked: at start-up only NoUI hides it, while at a folder
// switch NoManage hides it too. Example: NoManage set and NoUI not gives Results and Help shown at
// start-up with Manage hidden, and after a switch Help alone.
bool folder_button_hidden(const ModuleState& s, ToolbarButton which, bool at_switch) {
    switch (which) {
        case ToolbarButton::ToolMenu:
            return s.blnNoUI || s.blnNoManage;
        case ToolbarButton::Results:
            return s.blnNoUI || (at_switch && s.blnNoManage);
        default:
            return s.blnNoUI;
    }
}

// The explorer's "Trimly" bar; added (and placed as saved) when it is missing.
void find_or_add_bar(ModuleState& s, const std::shared_ptr<host::Explorer>& explorer) {
    auto bars = set_object(explorer).CommandBars();
    auto bar = FindBar(bars, kBarName);
    // A bar made here gets the saved place, and the visibility that results becomes the remembered
    // choice ExplorerFolderSwitch restores after a non-folder.
    if (!bar) {
        bar = bars->Add(kBarName, host::msoBarTop, false);
        RestoreBarPosition(bar);
        s.toolbars.blnBarVisible = bar->Visible();
    }
    s.toolbars.barExplorer = bar;
}

void put_folder_buttons(ModuleState& s, bool at_switch) {
    auto bar = s.toolbars.barExplorer;
    if (!bar) return;
    for (const FolderButton& b : kFolderButtons) {
        auto& member = s.toolbars.button(b.member);
        // Emptied first, so a failed FindControl cannot leave the slot holding a button from an
        // earlier bar.
        member.reset();
        step([&] { member = bar->FindControl(b.tag); });
        // Face, style, tooltip, caption and tag are set only on a button created here; a found
        // button keeps its own.
        if (!member) {
            step([&] { member = bar->Controls()->Add(host::msoControlButton, 0, b.tag); });
            // A failed add skips this button and leaves its slot empty.
            if (!member) continue;
            step([&] { member->set_Parameter(b.tag); });
            step([&] { member->set_FaceId(b.face); });
            step([&] { member->set_Style(host::msoButtonIcon); });
            step([&] { member->set_TooltipText(b.tooltip); });
            step([&] { member->set_Caption(at_switch ? b.switch_caption : b.startup_caption); });
            step([&] { member->set_Tag(b.tag); });
        }
        // Action and visibility are set on found buttons too, so a changed flag reaches a bar that
        // already exists.
        step([&] { member->set_OnAction(OnActionText()); });
        step([&] { member->set_Visible(!folder_button_hidden(s, b.member, at_switch)); });
    }
}

void delete_folder_buttons(ModuleState& s) {
    for (const FolderButton& b : kFolderButtons) {
        step([&] { DeleteControl(s.toolbars.barExplorer, b.tag); });
        // The slot is emptied whether or not the delete succeeded.
        s.toolbars.button(b.member).reset();
    }
}

// Without CDO the folder features are off: their buttons go, and with them the whole
// bar unless Word needs it for the toggles.
void remove_folder_features(ModuleState& s) {
    if (!s.toolbars.barExplorer) return;
    // With Word as editor the bar stays for the toggles, so only the three folder buttons go.
    if (WordIsEditor(s)) {
        delete_folder_buttons(s);
        return;
    }
    // release_explorer follows even when Delete fails, so the state lets go of the bar either way.
    step([&] { s.toolbars.barExplorer->Delete(); });
    s.toolbars.release_explorer();
}

std::shared_ptr<host::CommandBarButton> find_or_add(const std::shared_ptr<host::CommandBar>& bar,
                                                    const char* tag, bool& added) {
    // added ends true only for a button made here; a found button, or an add that yields nothing,
    // leaves it false.
    added = false;
    std::shared_ptr<host::CommandBarButton> button;
    step([&] { button = bar->FindControl(tag); });
    if (button) return button;
    step([&] { button = bar->Controls()->Add(host::msoControlButton, 0, tag); });
    added = button != nullptr;
    return button;
}

// The bar for the toggles alone (no CDO, or none was built at start-up).
void add_toggle_bar(ModuleState& s) {
    step([&] {
        // Works on the application's active explorer; a bar added here is not placed from the
        // saved settings, and NoUI keeps it hidden.
        auto bars = set_object(set_object(s.objApp).ActiveExplorer()).CommandBars();
        auto bar = FindBar(bars, kBarName);
        if (!bar) bar = bars->Add(kBarName, host::msoBarTop, false);
        s.toolbars.barExplorer = bar;
        bar->set_Visible(!s.blnNoUI);
    });
}

void put_explorer_toggles(ModuleState& s) {
    auto& t = s.toolbars;
    // With no bar yet, one for the toggles alone is made; if that fails too, nothing more is done.
    if (!t.barExplorer) add_toggle_bar(s);
    if (!t.barExplorer) return;
    bool added = false;
    if ((t.cbbTrimlyExpl = find_or_add(t.barExplorer, "TrimlyExpl", added))) {
        auto& b = *t.cbbTrimlyExpl;
        // A new toggle gets its full make-up, an existing one only has its shown state set from
        // the setting.
        if (added)
            MakeOnOffButton(b, "TrimlyExpl", OnOffSetting());
        else
            step([&] { PutOnOffState(b, OnOffSetting()); });
        step([&] { b.set_OnAction(OnActionText()); });
        step([&] { b.set_Visible(!OnOffHidden(s)); });
    }
    if ((t.cbbTrimlyCombineExpl = find_or_add(t.barExplorer, "TrimlyCombineExpl", added))) {
        auto& b = *t.cbbTrimlyCombineExpl;
        if (added)
            MakeCombineButton(b, "TrimlyCombineExpl", CombineSetting());
        else
            step([&] { PutCombineState(b, CombineSetting()); });
        step([&] { b.set_OnAction(OnActionText()); });
        step([&] { b.set_Visible(!CombineHidden(s)); });
        // ConfirmCombineSetting runs only when the combine toggle was created on this bar.
        if (added) step([&] { ConfirmCombineSetting(s); });
    }
    if ((t.cbbTrimlyOptionsExpl = find_or_add(t.barExplorer, "TrimlyOptionsExpl", added))) {
        auto& b = *t.cbbTrimlyOptionsExpl;
        // The options toggle has no state to show, so an existing one only gets its action and
        // visibility.
        if (added) MakeOptionsButton(b, "TrimlyOptionsExpl");
        step([&] { b.set_OnAction(OnActionText()); });
        step([&] { b.set_Visible(!OptionsHidden(s)); });
    }
}

void delete_explorer_toggles(ModuleState& s) {
    // Each delete runs in its own step, so one tag that is missing does not stop the others, and
    // the three slots are emptied in any case.
    for (const char* tag : kToggleTags) step([&] { DeleteControl(s.toolbars.barExplorer, tag); });
    s.toolbars.cbbTrimlyExpl.reset();
    s.toolbars.cbbTrimlyCombineExpl.reset();
    s.toolbars.cbbTrimlyOptionsExpl.reset();
}

// Every explorer's toggle with the tag is put into the state the setting now holds.
template <class Put>
void update_every_explorer(ModuleState& s, const char* tag, Put put) {
    auto explorers = set_object(s.objApp).Explorers();
    const long count = explorers->Count();
    // With fewer than two explorers there is no other bar to update; the clicked button was
    // already set by the caller.
    if (count < 2) return;
    // Explorers are numbered from 1, and each is handled in its own step so one without the bar or
    // the button does not stop the rest; the clicked explorer is set again to the same state.
    for (long i = 1; i <= count; ++i) {
        step([&] {
            auto bar = FindBar(set_object(explorers->Item(i)).CommandBars(), kBarName);
            if (!bar) return;
            auto button = bar->FindControl(tag);
            if (!button) return;
            // put reads back the setting the click has just written, so every explorer shows the
            // stored value.
            put(*button);
            button->set_OnAction(OnActionText());
        });
    }
}

}  // namespace

void BuildExplorerToolbar(ModuleState& state, const std::shared_ptr<host::Explorer>& explorer) {
    ModuleState& s = state;
    // The connection takes over the administrator's values only after this build; the
    // bar is built as the administrator wants it all the same.
    step([&] {
        // These only ever set the fields; a machine-wide OnOffState or Combine value of any
        // content marks that toggle as fixed.
        if (AdminFlag("NoUI")) s.blnNoUI = true;
        if (AdminFlag("NoOptions")) s.blnNoOptions = true;
        if (!MachineValue(setting::kOnOffState).is_empty()) s.blnOnOffFixed = true;
        if (!MachineValue(setting::kCombine).is_empty()) s.blnCombineFixed = true;
    });
    if (s.blnCDO) {
        // NoManageAttachments is read once the bar exists and before put_folder_buttons consults
        // it through folder_button_hidden.
        step([&] { find_or_add_bar(s, explorer); });
        step([&] {
            if (AdminFlag("NoManageAttachments")) s.blnNoManage = true;
        });
        put_folder_buttons(s, false);
    } else {
        // Without CDO no bar is added; an existing one is only taken so its folder buttons, or the
        // whole bar, can be removed.
        step([&] {
            s.toolbars.barExplorer = FindBar(set_object(explorer).CommandBars(), kBarName);
        });
        remove_folder_features(s);
    }
    // The toggles are put or deleted on whatever bar the folder part left in the state.
    if (ExplorerHasToggles(s))
        put_explorer_toggles(s);
    else
        delete_explorer_toggles(s);
}

void BringExplorerTogglesIntoLine(ModuleState& state) {
    auto& t = state.toolbars;
    // Only toggles already on the bar are touched and none are added; each sits in its own outer
    // step, so a failing lookup for one leaves the others handled.
    if (!t.barExplorer) return;
    step([&] {
        if ((t.cbbTrimlyExpl = t.barExplorer->FindControl("TrimlyExpl"))) {
            step([&] { PutOnOffState(*t.cbbTrimlyExpl, OnOffSetting()); });
            step([&] { t.cbbTrimlyExpl->set_OnAction(OnActionText()); });
            step([&] { t.cbbTrimlyExpl->set_Visible(!OnOffHidden(state)); });
        }
    });
    step([&] {
        if ((t.cbbTrimlyCombineExpl = t.barExplorer->FindControl("TrimlyCombineExpl"))) {
            step([&] { PutCombineState(*t.cbbTrimlyCombineExpl, CombineSetting()); });
            step([&] { t.cbbTrimlyCombineExpl->set_OnAction(OnActionText()); });
            step([&] { t.cbbTrimlyCombineExpl->set_Visible(!CombineHidden(state)); });
        }
    });
    step([&] {
        if ((t.cbbTrimlyOptionsExpl = t.barExplorer->FindControl("TrimlyOptionsExpl"))) {
            step([&] { t.cbbTrimlyOptionsExpl->set_OnAction(OnActionText()); });
            step([&] { t.cbbTrimlyOptionsExpl->set_Visible(!OptionsHidden(state)); });
        }
    });
}

void FitExplorerToggles(ModuleState& state) {
    auto& t = state.toolbars;
    // When the toggles are not wanted they are deleted and no bar is made; otherwise a missing bar
    // is made first, though the call below adds no buttons to it.
    if (!ExplorerHasToggles(state)) {
        delete_explorer_toggles(state);
        return;
    }
    if (!t.barExplorer) add_toggle_bar(state);
    BringExplorerTogglesIntoLine(state);
}

void ExplorerFolderSwitch(ModuleState& state, const std::shared_ptr<host::Explorer>& explorer,
                          const std::shared_ptr<host::Folder>& new_folder) {
    ModuleState& s = state;
    auto& t = s.toolbars;
    step([&] {
        // The folder being left is a real folder only when CurrentFolder is set; the bar's
        // visibility there is the user's choice and is remembered, while on a non-folder it was
        // hidden by this code and is not read.
        if (set_object(explorer).CurrentFolder() && t.barExplorer)
            t.blnBarVisible = t.barExplorer->Visible();
    });
    step([&] {
        if (!t.barExplorer) return;
        // An empty new_folder hides the bar and sets blnBarHidden, which makes SaveBarPosition
        // store the remembered visibility instead of the forced one.
        if (!new_folder) {
            t.barExplorer->set_Visible(false);
            t.blnBarHidden = true;
        } else {
            t.barExplorer->set_Visible(t.blnBarVisible);
            t.blnBarHidden = false;
        }
    });
    // With CDO the bar is found or added again and the folder buttons are put with switch captions
    // and switch hiding rules.
    if (s.blnCDO) {
        step([&] { find_or_add_bar(s, explorer); });
        put_folder_buttons(s, true);
        return;
    }
    step([&] {
        auto bar = FindBar(set_object(explorer).CommandBars(), kBarName);
        // A bar the add-in already holds keeps the place the user gave it since.
        if (bar && bar != t.barExplorer) RestoreBarPosition(bar);
        // An empty result clears the held bar, and remove_folder_features then does nothing.
        t.barExplorer = bar;
    });
    remove_folder_features(s);
}

void SaveBarPosition(ModuleState& state) {
    const auto& t = state.toolbars;
    const auto bar = t.barExplorer;
    if (!bar) return;
    bool visible = t.blnBarVisible;
    // A bar hidden for a non-folder saves the remembered blnBarVisible; otherwise the live
    // visibility is read, and if that read fails nothing at all is saved.
    if (!t.blnBarHidden && step([&] { visible = bar->Visible(); })) return;
    // Visibility is stored as the text True or False, which RestoreBarPosition reads back; the
    // five geometry values follow as 32-bit numbers.
    step([&] { WriteUserSetting(setting::kTbVisible, visible ? "True" : "False", REG_SZ); });
    step([&] {
        WriteUserSetting(setting::kTbHeight, static_cast<std::int32_t>(bar->Height()), REG_DWORD);
    });
    step([&] {
        WriteUserSetting(setting::kTbLeft, static_cast<std::int32_t>(bar->Left()), REG_DWORD);
    });
    step([&] {
        WriteUserSetting(setting::kTbRowIndex, static_cast<std::int32_t>(bar->RowIndex()),
                         REG_DWORD);
    });
    step([&] {
        WriteUserSetting(setting::kTbTop, static_cast<std::int32_t>(bar->Top()), REG_DWORD);
    });
    step([&] {
        WriteUserSetting(setting::kTbPosition, static_cast<std::int32_t>(bar->Position()),
                         REG_DWORD);
    });
}

void RestoreBarPosition(const std::shared_ptr<host::CommandBar>& bar) {
    if (!bar) return;
    const std::string visible = ReadUserSetting(setting::kTbVisible).as_text();
    // No saved visibility means the bar was never placed: it is only shown, and no geometry is
    // read.
    if (visible.empty()) {
        step([&] { bar->set_Visible(true); });
        return;
    }
    // Each value is applied in its own step, so one the host refuses leaves the rest applied;
    // Position is set last.
    step([&] { bar->set_Visible(Variant(visible).as_bool()); });
    step([&] { bar->set_Height(ReadUserSetting(setting::kTbHeight).as_long()); });
    step([&] { bar->set_Left(ReadUserSetting(setting::kTbLeft).as_long()); });
    step([&] { bar->set_RowIndex(ReadUserSetting(setting::kTbRowIndex).as_long()); });
    step([&] { bar->set_Top(ReadUserSetting(setting::kTbTop).as_long()); });
    step([&] { bar->set_Position(ReadUserSetting(setting::kTbPosition).as_long()); });
}

void cbbTrimlyExpl_Click(ModuleState& state) {
    // Any stored value other than 0 counts as on, so a click turns it off: 0 becomes 1 and the
    // button shows on, while 1 or any other number becomes 0.
    const bool on = ReadUserSetting(setting::kOnOffState).as_long() == 0;
    step([&] { PutOnOffState(set_object(state.toolbars.cbbTrimlyExpl), on); });
    // Written before the other explorers are updated, since their put functions read the setting
    // back.
    WriteUserSetting(setting::kOnOffState, on ? 1 : 0, REG_DWORD);
    step([&] {
        update_every_explorer(state, "TrimlyExpl", [](host::CommandBarButton& b) {
            PutOnOffState(b, ReadUserSetting(setting::kOnOffState).as_long() == 1);
        });
    });
}

void cbbTrimlyCombineExpl_Click(ModuleState& state) {
    // Only the text 1 means combine is on: a click turns 1 into 0, and anything else, empty
    // included, into 1.
    const bool combine = ReadUserSetting(setting::kCombine).as_text() != "1";
    step([&] { PutCombineState(set_object(state.toolbars.cbbTrimlyCombineExpl), combine); });
    WriteUserSetting(setting::kCombine, combine ? "1" : "0", REG_SZ);
    step([&] {
        update_every_explorer(state, "TrimlyCombineExpl", [](host::CommandBarButton& b) {
            PutCombineState(b, ReadUserSetting(setting::kCombine).as_text() == "1");
        });
    });
}

void cbbTrimlyOptionsExpl_Click(ModuleState& state) {
    long open = 0;
    // A failed count leaves open at 0, so the message is shown just as when no item window is
    // open.
    step([&] { open = set_object(set_object(state.objApp).Inspectors()).Count(); });
    if (open == 0) {
        MessageBox(state).show(kNewMessageFirstText, sys::vbInformation, "Trimly");
        return;
    }
    // The options dialog works on the active item window, which the check above makes sure exists.
    ShowItemOptions(state);
}

void cbbTrimlyHelp_Click(ModuleState& state) {
    // Opens the help file with context 0, where the options dialog's own Help passes
    // kOptionsHelpContext.
    Shell(state).open_help(state.strHelpFile, 0);
}

}  // namespace trimly
