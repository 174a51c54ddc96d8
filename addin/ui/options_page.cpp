/*
 * Builds and runs the add-in's page in the host's Options dialog, and the object the host creates
 * for it by its ProgID. The constructor lays out the controls from the kSwitches and kLevels
 * tables; load() fills them from the value in effect (machine-wide where one can fix it, else the
 * user's), disables fixed ones and records what it showed in shown_. apply() first validates the
 * byte threshold and the exclude list, writes nothing if either fails, and then writes only the
 * values that are enabled and differ from what load() recorded. cmdOK_Click sets applied_ only
 * after apply() succeeds, and each load() resets it.
 */
#include "addin/ui/options_page.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>

#include "addin/core/machine_settings.h"
#include "addin/core/setting_names.h"
#include "addin/core/settings.h"
#include "platform/base/resume.h"
#include "platform/base/text.h"
#include "platform/com/com.h"
#include "platform/mailapi/property_page.h"

namespace trimly {

using platform::step;
using platform::forms::Kind;
namespace sys = platform::system;

namespace {

// A switch of the page: its value, its check box and whether the start-up copies a
// machine-wide value over it (so that one fixes it).
struct Switch {
    // Registry value name; check_name turns it into the check box name, so kMailItems's box is
    // "chk" followed by that name.
    const char* value;
    const char* caption;
    // False only for k32Bit, which is therefore always read from the user's value and never shown
    // disabled.
    bool machine_wide;
};
constexpr std::array<Switch, 14> kSwitches = {{
    {setting::kMailItems, "&Mail messages", true},
    {setting::kPostItems, "&Posts", true},
    {setting::kContactItems, "C&ontacts", true},
    {setting::kApptItems, "&Appointments and meetings", true},
    {setting::kDistListItems, "&Distribution lists", true},
    {setting::kJournalItems, "&Journal entries", true},
    {setting::kTaskItems, "&Tasks", true},
    {setting::kCustomItems, "Items of c&ustom forms", true},
    {setting::kBlockOn, "Act on &Level 1 attachments when sending", true},
    {setting::kWarn, "&Warn when an item with Level 1 attachments is opened", true},
    {setting::kCheck, "C&heck zip files for Level 1 attachments", true},
    {setting::kAlwaysSelfEx, "Always send attachments as a &self-extracting program", true},
    {setting::k32Bit, "Build the &32-bit self-extracting program", false},
    {setting::kAlwaysReset, "Switch Trimly back o&n after sending an item with Trimly off", true},
}};

struct Level {
    const char* caption;
    // Empty value means "Normal"; LevelRow returns that row by default rather than by matching.
    const char* value;
};
constexpr std::array<Level, 4> kLevels = {{
    {"Maximum (slowest)", "-ex"},
    {"Normal", ""},
    {"Fast", "-ef"},
    {"Fastest (least compression)", "-es"},
}};

// A check box's state as the page compares it.
std::string ticked(const platform::forms::Control& c) {
    // Check boxes are compared as "1"/"0" text so they share shown_ with the text and list
    // controls.
    return c.value.as_bool() ? "1" : "0";
}

std::string check_name(const char* value) {
    return std::string("chk") + value;
}

// A machine value that is present fixes the setting, whatever it holds.
bool fixed(const char* value) {
    return !MachineValue(value).is_empty();
}

// What the setting is in effect: the administrator's value where there is one.
Variant in_effect(const char* value, bool can_be_fixed) {
    if (can_be_fixed) {
        Variant machine = MachineValue(value);
        if (!machine.is_empty()) return machine;
    }
    return ReadUserSetting(value);
}

// The exclude list as it is stored (".zip:.exe"), or empty with ok false when an
// entry is not an extension.
std::string normalized_list(const std::string& text, bool& ok) {
    ok = true;
    std::string out;
    size_t start = 0;
    // The <= lets the last piece be read when the text ends without a separator; start then passes
    // the end and the loop stops.
    while (start <= text.size()) {
        size_t end = text.find_first_of(":;, ", start);
        if (end == std::string::npos) end = text.size();
        std::string entry = platform::to_lower(text.substr(start, end - start));
        start = end + 1;
        if (entry.empty()) continue;
        if (entry[0] != '.') entry = "." + entry;
        // After the dot only letters, digits, '_' and '-' are allowed, and at least one is needed:
        // "." alone or ".e*e" sets ok false and returns nothing.
        const bool good =
            entry.size() > 1 && std::all_of(entry.begin() + 1, entry.end(), [](char c) {
                return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
            });
        if (!good) {
            ok = false;
            return {};
        }
        if (!out.empty()) out += ":";
        out += entry;
    }
    return out;
}

}  // namespace

// Matches a stored value to its row: "-ef" gives row 2. The empty "Normal" value is skipped in the
// search, so an empty value and any unknown one such as "-zz" both fall through to row 1.
int LevelRow(const std::string& level) {
    for (size_t i = 0; i < kLevels.size(); ++i)
        if (!std::string(kLevels[i].value).empty() && level == kLevels[i].value)
            return static_cast<int>(i);
    return 1;
}

frmOptionsPage::frmOptionsPage(sys::MessageBoxPort& box)
    : Form("frmOptionsPage", kOptionsPageTitle), box_(box) {
    add("lblItems", Kind::Label, "Zip attachments of these items:");
    // The security label is added just before the kBlockOn box, so the eight item-kind boxes come
    // before it and the remaining switches after it.
    for (const Switch& s : kSwitches) {
        if (std::string(s.value) == setting::kBlockOn)
            add("lblSecurity", Kind::Label, "Attachment security and packaging:");
        add(check_name(s.value), Kind::CheckBox, s.caption);
    }
    add("chkCombine", Kind::CheckBox, "Co&mbine attachments into one zip file");
    add("lblZipBytes", Kind::Label, "Do not zip attachments smaller than (bytes):");
    // Ten characters fit INT32_MAX's digits; apply() also rejects any longer text and any value
    // above that.
    add("txtZipBytes", Kind::TextBox).max_length = 10;
    add("lblLevel", Kind::Label, "Compression:");
    auto& level = add("cboLevel", Kind::ComboBox);
    for (const Level& l : kLevels) level.add_row({l.caption});
    add("lblExclude", Kind::Label, "Never zip files with these extensions:");
    add("txtExclude", Kind::TextBox).tool_tip = "Extensions separated by colons, as .zip:.exe";
    add("lblFixed", Kind::Label, "Settings your administrator made cannot be changed here.");
    auto& ok = add("cmdOK", Kind::Button, "OK");
    ok.default_button = true;
    ok.click = [this] { cmdOK_Click(); };
    auto& cancel = add("cmdCancel", Kind::Button, "Cancel");
    cancel.cancel_button = true;
    cancel.click = [this] { cmdCancel_Click(); };
}

void frmOptionsPage::load() {
    // Cleared on every load so changed() compares against this showing only.
    shown_.clear();
    bool any_fixed = false;
    auto show = [&](const std::string& control, const std::string& value, bool is_fixed) {
        shown_.emplace_back(control, value);
        (*this)[control].enabled = !is_fixed;
        any_fixed = any_fixed || is_fixed;
    };
    for (const Switch& s : kSwitches) {
        auto& c = (*this)[check_name(s.value)];
        c.value = Variant(in_effect(s.value, s.machine_wide).as_bool());
        // A switch that cannot be fixed is never disabled, even if a machine value exists for it.
        show(c.name, ticked(c), s.machine_wide && fixed(s.value));
    }
    auto& combine = (*this)["chkCombine"];
    combine.value = Variant(in_effect(setting::kCombine, true).as_text() == "1");
    show("chkCombine", ticked(combine), fixed(setting::kCombine));
    auto& bytes = (*this)["txtZipBytes"];
    bytes.text = std::to_string(in_effect(setting::kZipBytes, true).as_long());
    show("txtZipBytes", bytes.text, fixed(setting::kZipBytes));
    auto& level = (*this)["cboLevel"];
    // The level and exclude list ignore machine values and are never disabled.
    level.list_index = LevelRow(ReadUserSetting(setting::kLevel).as_text());
    show("cboLevel", std::to_string(level.list_index), false);
    auto& exclude = (*this)["txtExclude"];
    exclude.text = ReadUserSetting(setting::kExclude).as_text();
    // The administrator's entries come back at every start; the user's are free.
    show("txtExclude", exclude.text, false);
    (*this)["lblFixed"].visible = any_fixed;
    // Reset so that applied() reports only an OK pressed since this load.
    applied_ = false;
}

bool frmOptionsPage::apply() {
    // A control counts as changed only if it is enabled and its value differs from the text load()
    // recorded; a control not in shown_ never counts.
    auto changed = [&](const std::string& control, const std::string& now) {
        for (const auto& [control_name, was] : shown_)
            if (control_name == control) return (*this)[control].enabled && now != was;
        return false;
    };
    // Everything is checked before anything is written.
    const std::string bytes_text = (*this)["txtZipBytes"].text;
    long long bytes = -1;
    if (!bytes_text.empty() &&
        std::all_of(bytes_text.begin(), bytes_text.end(),
                    [](char c) { return c >= '0' && c <= '9'; }) &&
        bytes_text.size() <= 10)
        bytes = std::stoll(bytes_text);
    // Empty text or a non-digit leaves bytes at -1 and is rejected, as is "2147483648", one above
    // INT32_MAX.
    if (bytes < 0 || bytes > INT32_MAX) {
        box_.show(
            "The smallest attachment to zip must be a number of bytes (0 zips every "
            "attachment).",
            sys::vbInformation, "Trimly");
        return false;
    }
    bool list_ok = true;
    // Normalised before the writes start, so a bad entry returns false with nothing written.
    const std::string exclude = normalized_list((*this)["txtExclude"].text, list_ok);
    if (!list_ok) {
        box_.show("The extensions never to zip must be written like .zip:.exe:.cab.",
                  sys::vbInformation, "Trimly");
        return false;
    }

    for (const Switch& s : kSwitches) {
        const std::string box_name = check_name(s.value);
        const std::string now = ticked((*this)[box_name]);
        if (changed(box_name, now))
            WriteUserSetting(s.value, (*this)[box_name].value.as_bool() ? 1 : 0, REG_DWORD);
    }
    const auto& combine = (*this)["chkCombine"];
    if (changed("chkCombine", ticked(combine)))
        WriteUserSetting(setting::kCombine, combine.value.as_bool() ? "1" : "0", REG_SZ);
    // Compared as the parsed number, so typing "0100" over a shown "100" is not a change and
    // nothing is written.
    if (changed("txtZipBytes", std::to_string(bytes)))
        WriteUserSetting(setting::kZipBytes, static_cast<std::int32_t>(bytes), REG_DWORD);
    const int row = (*this)["cboLevel"].list_index;
    // No row selected (-1) is never written.
    if (row >= 0 && row < static_cast<int>(kLevels.size()) &&
        changed("cboLevel", std::to_string(row)))
        WriteUserSetting(setting::kLevel, kLevels[static_cast<size_t>(row)].value, REG_SZ);
    // The raw text decides whether anything changed, but the normalised list is what is written;
    // with a machine-wide list present, MergeList is then called with it and the value name.
    if (changed("txtExclude", (*this)["txtExclude"].text)) {
        WriteUserSetting(setting::kExclude, exclude, REG_SZ);
        const Variant machine = ReadMachineSetting(setting::kExclude);
        if (!machine.is_empty()) MergeList(machine.as_text(), setting::kExclude);
    }
    return true;
}

void frmOptionsPage::cmdOK_Click() {
    if (!apply()) return;
    // Set only after apply() succeeded; on failure the page stays open with its message shown.
    applied_ = true;
    hide();
}

void frmOptionsPage::cmdCancel_Click() {
    hide();
}

void AddOptionsPage(ModuleState& state, const std::shared_ptr<host::PropertyPages>& pages) {
    // blnNoPage keeps the page out of the Options dialog altogether.
    if (state.blnNoPage) return;
    pages->Add(kOptionsPageProgId, kOptionsPageTitle);
}

// ---- the page as the host creates it by its ProgID ----

namespace {

class OptionsPageControl : public platform::com::Object, public host::PropertyPage {
  public:
    OptionsPageControl() : form_(MessageBox(module_state())) {}
    // Answers only for the property page interface id; any other id returns null.
    void* query_interface(std::string_view id) override {
        if (id == host::PropertyPage::kInterfaceId) return static_cast<host::PropertyPage*>(this);
        return nullptr;
    }
    platform::forms::Form& PageForm() override { return form_; }

  private:
    frmOptionsPage form_;
};

}  // namespace

std::unique_ptr<platform::com::Object> NewOptionsPage() {
    return std::make_unique<OptionsPageControl>();
}

}  // namespace trimly
