/*
 * Puts the add-in's On/Off, Combine/Separate and Options buttons on each item window's "Standard"
 * bar and a help entry in its "Help" menu, and takes them off again. The button references live in
 * the shared ModuleState toolbars fields, so SetupInspectorBar looks them up again on every window
 * before anything uses them. The click handlers flip a user setting and then call
 * RefreshInspectorBars, which runs SetupInspectorBar over every open window so all of them show
 * the new state. RemoveInspectorButtons and WordCleanup delete the controls by tag, including from
 * the separate command bars Word uses when it edits the item.
 */
#include "addin/ui/inspector_toolbar.h"

#include <array>

#include "addin/core/setting_names.h"
#include "addin/core/settings.h"
#include "addin/ui/explorer_toolbar.h"
#include "addin/ui/frm_options.h"
#include "addin/ui/toolbar_buttons.h"
#include "platform/base/resume.h"
#include "platform/system/system.h"

namespace trimly {

using platform::set_object;
using platform::step;
namespace sys = platform::system;

namespace {

constexpr const char* kHelpEntryTag = "Trimly Help";
// The buttons are found, deleted and re-created by these tags alone, in this order: cbbTrimly,
// cbbTrimlyCombine, cbbTrimlyOptions.
constexpr std::array<const char*, 3> kButtonTags = {"Trimly", "TrimlyCombine", "TrimlyOptions"};

// The item kinds that get buttons: class, the setting that switches them on, and the
// plain message class of the kind.
struct ItemKindRule {
    long item_class;
    const char* setting;
    const char* plain_class;
};
// Only the item classes listed here get buttons; the setting of each kind is read as a boolean,
// and the plain class marks its standard form.
constexpr ItemKindRule kKinds[] = {
    {host::olMail, setting::kMailItems, "IPM.Note"},
    {host::olAppointment, setting::kApptItems, "IPM.Appointment"},
    {host::olJournal, setting::kJournalItems, "IPM.Journal"},
    {host::olPost, setting::kPostItems, "IPM.Post"},
    {host::olContact, setting::kContactItems, "IPM.Contact"},
    {host::olTask, setting::kTaskItems, "IPM.Task"},
    {host::olDistributionList, setting::kDistListItems, "IPM.DistList"},
};

// Linear search over kKinds; returns null for any class not listed, and SetupInspectorBar then
// leaves that window's buttons alone.
const ItemKindRule* rule_of(long item_class) {
    for (const ItemKindRule& k : kKinds)
        if (k.item_class == item_class) return &k;
    return nullptr;
}

// A reference that is still null, because the button was never found or added, is skipped.
void show_buttons(ModuleState& s, bool visible) {
    for (auto* b :
         {&s.toolbars.cbbTrimly, &s.toolbars.cbbTrimlyCombine, &s.toolbars.cbbTrimlyOptions})
        if (*b) step([&] { (*b)->set_Visible(visible); });
}

// The entry is looked up by its tag first, so opening many windows leaves one entry, not one per
// window; the found or new control is kept in cbbTrimlyHelpMenu.
void put_help_entry(ModuleState& s, const std::shared_ptr<host::CommandBars>& bars) {
    auto help = bars->Item("Help");
    auto& entry = s.toolbars.cbbTrimlyHelpMenu;
    entry = help->FindControl(kHelpEntryTag);
    if (entry) return;
    entry = help->Controls()->Add(host::msoControlButton, 0, kHelpEntryTag);
    step([&] { entry->set_Parameter(kHelpEntryTag); });
    step([&] { entry->set_Caption("Tern Hill Trimly Help"); });
    step([&] { entry->set_Tag(kHelpEntryTag); });
    step([&] { entry->set_BeginGroup(true); });
    step([&] { entry->set_OnAction(OnActionText()); });
}

// A window that never had the buttons gets all three; one that lost some to the
// user's customising gets back only those.
void add_buttons(ModuleState& s, const std::shared_ptr<host::CommandBar>& standard) {
    auto& t = s.toolbars;
    for (const auto& button :
         {std::pair{&t.cbbTrimly, kButtonTags[0]}, std::pair{&t.cbbTrimlyCombine, kButtonTags[1]},
          std::pair{&t.cbbTrimlyOptions, kButtonTags[2]}})
        if (!*button.first)
            step([&] {
                *button.first = standard->Controls()->Add(host::msoControlButton, 0, button.second);
            });
    // Each button present, whether just added or already on the bar, is given its face, caption,
    // action and visibility again; the visibility comes from the Hidden rules, so a fixed or
    // UI-less setup hides the button without deleting it.
    if (t.cbbTrimlyOptions) {
        MakeOptionsButton(*t.cbbTrimlyOptions, "TrimlyOptions");
        step([&] { t.cbbTrimlyOptions->set_OnAction(OnActionText()); });
        step([&] { t.cbbTrimlyOptions->set_Visible(!OptionsHidden(s)); });
    }
    if (t.cbbTrimly) {
        MakeOnOffButton(*t.cbbTrimly, "Trimly", OnOffSetting());
        step([&] { t.cbbTrimly->set_OnAction(OnActionText()); });
        step([&] { t.cbbTrimly->set_Visible(!OnOffHidden(s)); });
    }
    if (t.cbbTrimlyCombine) {
        MakeCombineButton(*t.cbbTrimlyCombine, "TrimlyCombine", CombineSetting());
        step([&] { t.cbbTrimlyCombine->set_OnAction(OnActionText()); });
        step([&] { t.cbbTrimlyCombine->set_Visible(!CombineHidden(s)); });
    }
    // Runs after the buttons are built, so a missing Combine value gets its default before the
    // next refresh reads it.
    step([&] { ConfirmCombineSetting(s); });
}

// Used when all three buttons already exist: only the state, action and visibility are refreshed,
// and the Options button only needs its visibility.
void update_buttons(ModuleState& s) {
    auto& t = s.toolbars;
    if (t.cbbTrimly) {
        step([&] { PutOnOffState(*t.cbbTrimly, OnOffSetting()); });
        step([&] { t.cbbTrimly->set_OnAction(OnActionText()); });
        step([&] { t.cbbTrimly->set_Visible(!OnOffHidden(s)); });
    }
    if (t.cbbTrimlyCombine) {
        step([&] { PutCombineState(*t.cbbTrimlyCombine, CombineSetting()); });
        step([&] { t.cbbTrimlyCombine->set_OnAction(OnActionText()); });
        step([&] { t.cbbTrimlyCombine->set_Visible(!CombineHidden(s)); });
    }
    if (t.cbbTrimlyOptions) step([&] { t.cbbTrimlyOptions->set_Visible(!OptionsHidden(s)); });
}

// Each tag is deleted in its own step, so a missing bar or control does not stop the others; the
// references are cleared because the controls they held are gone.
void delete_buttons(ModuleState& s, const std::shared_ptr<host::CommandBar>& standard) {
    for (const char* tag : kButtonTags) step([&] { DeleteControl(standard, tag); });
    s.toolbars.cbbTrimly.reset();
    s.toolbars.cbbTrimlyCombine.reset();
    s.toolbars.cbbTrimlyOptions.reset();
}

}  // namespace

// The order matters: the help entry goes in for every item class, the three references are found
// again on this window, then the kind's setting and the custom-form rule may hide them before any
// are added. The Explorer toggles are fitted at the end whether or not the item kind has buttons.
void SetupInspectorBar(ModuleState& state, const std::shared_ptr<host::Inspector>& inspector,
                       const std::shared_ptr<host::Item>& item) {
    ModuleState& s = state;
    auto& t = s.toolbars;
    std::shared_ptr<host::Inspector> window = inspector;
    // The window is taken from the item itself, replacing the inspector passed in; a failed lookup
    // leaves a null window and nothing more is done.
    step([&] { window = set_object(item).GetInspector(); });
    if (!window) return;
    std::shared_ptr<host::CommandBars> bars;
    step([&] { bars = window->CommandBars(); });
    if (!bars) return;
    step([&] { put_help_entry(s, bars); });
    std::string custom_items;
    step([&] { custom_items = ReadUserSetting(setting::kCustomItems).as_text(); });

    long item_class = 0;
    step([&] { item_class = set_object(item).Class(); });
    if (const ItemKindRule* kind = rule_of(item_class)) {
        std::shared_ptr<host::CommandBar> standard;
        step([&] { standard = bars->Item("Standard"); });
        // Cleared first so that buttons found on an earlier window are never taken for this
        // window's.
        t.cbbTrimly.reset();
        t.cbbTrimlyCombine.reset();
        t.cbbTrimlyOptions.reset();
        if (standard) {
            step([&] { t.cbbTrimly = standard->FindControl("Trimly"); });
            step([&] { t.cbbTrimlyCombine = standard->FindControl("TrimlyCombine"); });
            step([&] { t.cbbTrimlyOptions = standard->FindControl("TrimlyOptions"); });
        }
        // Kind switched off: existing buttons are hidden, not deleted, and none are added.
        if (!ReadUserSetting(kind->setting).as_bool()) {
            show_buttons(s, false);
            return;
        }
        show_buttons(s, true);
        bool custom = false;
        // A custom form differs from the plain class: an item of class "IPM.Note.Special" against
        // "IPM.Note" counts as custom.
        step([&] { custom = set_object(item).MessageClass() != kind->plain_class; });
        // Only an explicit "0" in the custom-items setting hides the buttons on custom forms; any
        // other text, including an empty one, lets them stay.
        if (custom_items == "0" && custom) {
            show_buttons(s, false);
            return;
        }
        // Any one of the three missing (never added, or removed by the user) sends the window
        // through add_buttons, which adds just the missing ones.
        if (!t.cbbTrimly || !t.cbbTrimlyCombine || !t.cbbTrimlyOptions) {
            if (standard) add_buttons(s, standard);
        } else {
            update_buttons(s);
        }
    }
    // Runs for every window that got this far, including items whose class has no rule.
    step([&] { FitExplorerToggles(s); });
}

// Host collections count from 1; the count is read once before the loop.
void RefreshInspectorBars(ModuleState& state) {
    std::shared_ptr<host::Inspectors> open;
    step([&] { open = set_object(state.objApp).Inspectors(); });
    if (!open) return;
    long count = 0;
    step([&] { count = open->Count(); });
    // Each window gets its own step, so a window that fails does not keep the later ones from
    // being fitted.
    for (long i = 1; i <= count; ++i)
        step([&] {
            auto window = open->Item(i);
            SetupInspectorBar(state, window, set_object(window).CurrentItem());
        });
}

// A new appointment item is created only to reach a window's command bars; it is closed with
// olDiscard at the end, so nothing is saved.
void RemoveInspectorButtons(ModuleState& state) {
    ModuleState& s = state;
    auto& t = s.toolbars;
    std::shared_ptr<host::Item> appointment;
    step([&] { appointment = set_object(s.objApp).CreateItem(host::olAppointmentItem); });
    if (appointment) {
        std::shared_ptr<host::CommandBars> bars;
        step([&] { bars = set_object(appointment->GetInspector()).CommandBars(); });
        if (bars) {
            // The Help reference is cleared even when the delete found nothing.
            step([&] { DeleteControl(bars->Item("Help"), kHelpEntryTag); });
            t.cbbTrimlyHelpMenu.reset();
            std::shared_ptr<host::CommandBar> standard;
            step([&] { standard = bars->Item("Standard"); });
            delete_buttons(s, standard);
        }
        step([&] { appointment->Close(host::olDiscard); });
    }
    // Word keeps its bars apart from the item windows': the buttons and the Help entry
    // of a Word-edited window still open go too, or Word would keep them for good.
    step([&] {
        auto open = set_object(s.objApp).Inspectors();
        // The return leaves the whole lambda at the first Word-edited window, so only the bars of
        // that one window's Word application are cleaned.
        for (long i = 1, n = open->Count(); i <= n; ++i) {
            auto window = open->Item(i);
            if (!set_object(window).IsWordMail()) continue;
            auto bars = set_object(set_object(window->WordEditor()).Application()).CommandBars();
            step([&] { DeleteControl(bars->Item("Help"), kHelpEntryTag); });
            step([&] { delete_buttons(s, bars->Item("Standard")); });
            return;
        }
    });
}

// Nothing happens unless the item's window is edited by Word; the Standard bar is taken from the
// Word application, not from the window.
void WordCleanup(ModuleState& state, const std::shared_ptr<host::Item>& item) {
    auto window = set_object(item).GetInspector();
    if (!set_object(window).IsWordMail()) return;
    auto bars = set_object(set_object(window->WordEditor()).Application()).CommandBars();
    delete_buttons(state, bars->Item("Standard"));
    // The Help entry comes back with the next Word-edited window; left behind, Word
    // would keep it after the add-in has gone.
    step([&] { DeleteControl(bars->Item("Help"), kHelpEntryTag); });
}

// Toggle read from the stored value: 0 means it was off, so on becomes true and 1 is written; 1
// (or any other nonzero value) writes 0. The clicked button is updated first, then every open
// window is refreshed to match.
void cbbTrimly_Click(ModuleState& state) {
    const bool on = ReadUserSetting(setting::kOnOffState).as_long() == 0;
    step([&] { PutOnOffState(set_object(state.toolbars.cbbTrimly), on); });
    WriteUserSetting(setting::kOnOffState, on ? 1 : 0, REG_DWORD);
    RefreshInspectorBars(state);
}

// Combine is stored as text: "1" switches to separate and writes "0"; any other value, including a
// missing one, switches to combine and writes "1".
void cbbTrimlyCombine_Click(ModuleState& state) {
    const bool combine = ReadUserSetting(setting::kCombine).as_text() != "1";
    step([&] { PutCombineState(set_object(state.toolbars.cbbTrimlyCombine), combine); });
    WriteUserSetting(setting::kCombine, combine ? "1" : "0", REG_SZ);
    RefreshInspectorBars(state);
}

void cbbTrimlyOptions_Click(ModuleState& state) {
    ShowItemOptions(state);
}

// Opens the help file with context 0, the top of the help file rather than a topic.
void cbbTrimlyHelpMenu_Click(ModuleState& state) {
    Shell(state).open_help(state.strHelpFile, 0);
}

}  // namespace trimly
