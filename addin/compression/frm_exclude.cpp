/*
 * A dialog for editing the list of extensions kept out of compression, stored as colon-joined text
 * in the user setting ExcludeCompress. Opening the dialog splits the stored text into rows of an
 * extension and its registry file type; when the setting is empty it uses the built-in fallback
 * instead. Add and Delete change only the rows. OK joins the first column back with colons and
 * writes it, so Cancel drops every edit made since the dialog opened. Help opens the help file at
 * a fixed context.
 */
#include "addin/compression/frm_exclude.h"

#include <algorithm>
#include <array>

#include "addin/core/error_log.h"
#include "addin/core/setting_names.h"
#include "addin/core/settings.h"
#include "platform/base/resume.h"
#include "platform/base/text.h"
#include "platform/registry/registry.h"

namespace trimly {

using platform::step;
using platform::forms::Kind;

namespace {

// Delete refuses these extensions. The fallback's .exe and .cab are not among them and can be
// deleted.
constexpr std::array<std::string_view, 6> kProtected = {".zip", ".vcf", ".icf",
                                                        ".jpg", ".xnk", ".gif"};
constexpr int kHelpContext = 8;

std::string trimmed(std::string_view s) {
    return std::string(platform::trim_chars(s, " \t"));
}

}  // namespace

std::string FileTypeOf(std::string_view extension) {
    using namespace platform::registry;
    if (extension.empty()) return {};
    // There are two lookups: the extension key's default value names a class, and that class key's
    // default value is the readable type. If either is empty, the result is empty.
    std::string cls = read_string(HKEY_CLASSES_ROOT, extension, "");
    if (cls.empty()) return {};
    return read_string(HKEY_CLASSES_ROOT, cls, "");
}

frmExclude::frmExclude(platform::system::MessageBoxPort& box, platform::system::ShellPort& shell)
    : Form("frmExclude", "Exclude Extensions"), box_(box), shell_(shell) {
    add("lblExtension", Kind::Label, "Trimly will not compress files with these extensions:");
    auto& txt = add("txtAdd", Kind::TextBox);
    // The dot is added later, so entries are at most four characters, for example ".abc".
    txt.max_length = 3;
    txt.tool_tip = "Enter an exclude extension (3 characters maximum) and click Add";
    add("lstExclude", Kind::ListBox).column_count = 2;
    add("cmdAdd", Kind::Button, "Add").click = [this] { cmdAdd_Click(); };
    add("cmdDelete", Kind::Button, "Delete").click = [this] { cmdDelete_Click(); };
    add("cmdOK", Kind::Button, "OK").click = [this] { cmdOK_Click(); };
    add("cmdCancel", Kind::Button, "Cancel").click = [this] { cmdCancel_Click(); };
    add("cmdHelp", Kind::Button, "Help").click = [this] { cmdHelp_Click(); };
}

void frmExclude::load() {
    auto& list = (*this)["lstExclude"];
    list.clear_rows();
    std::string text;
    step([&] { text = ReadUserSetting(setting::kExcludeCompress).as_text(); });
    // The fallback is used when the setting is missing, or when reading it failed inside step.
    if (text.empty()) text = kExcludeDialogFallback;
    size_t start = 0;
    for (;;) {
        size_t colon = text.find(':', start);
        // Example: for ".zip:.exe", the first pass finds the colon at 4 and takes ".zip". The last
        // pass has no colon, so substr takes the rest, ".exe".
        std::string ext = trimmed(std::string_view(text).substr(start, colon - start));
        std::string type = trimmed(FileTypeOf(ext));
        // .icf gets a type name when the registry gives none.
        if (ext == ".icf" && type.empty()) type = "ICalendar File";
        list.add_row({ext, type});
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
}

void frmExclude::cmdAdd_Click() {
    auto& txt = (*this)["txtAdd"];
    if (txt.text.empty()) return;
    // Only lower-case a to z are accepted. Digits, capital letters and a typed dot are all
    // refused, and the box is cleared.
    bool legal =
        std::all_of(txt.text.begin(), txt.text.end(), [](char c) { return c >= 'a' && c <= 'z'; });
    if (!legal) {
        box_.show("Illegal extension.", platform::system::vbInformation, "Trimly");
        txt.text.clear();
        return;
    }
    std::string ext = "." + txt.text;
    (*this)["lstExclude"].add_row({ext, FileTypeOf(ext)});
    txt.text.clear();
}

void frmExclude::cmdDelete_Click() {
    auto& list = (*this)["lstExclude"];
    // When nothing is selected, or the index is out of range, the click does nothing.
    if (list.list_index < 0 || list.list_index >= list.list_count()) return;
    std::string ext = list.rows[static_cast<size_t>(list.list_index)][0];
    // The protected check compares exact text, so only the lower-case forms are guarded.
    if (std::find(kProtected.begin(), kProtected.end(), ext) != kProtected.end()) {
        box_.show("Cannot delete " + ext + " extension.", platform::system::vbInformation,
                  "Trimly");
        return;
    }
    list.remove_row(list.list_index);
}

void frmExclude::cmdOK_Click() {
    std::string joined;
    const auto& rows = (*this)["lstExclude"].rows;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (i > 0) joined += ":";
        // Only the extensions are stored. The types are looked up again on the next load.
        joined += rows[i][0];
    }
    step([&] { WriteUserSetting(setting::kExcludeCompress, platform::Variant(joined), REG_SZ); });
    // The dialog closes even when the write failed, because the failure stays inside step.
    close();
}

void frmExclude::cmdCancel_Click() {
    close();
}

void frmExclude::cmdHelp_Click() {
    // The help file is opened from the help folder under WindowsFolder(). A failure to open it is
    // absorbed by step.
    step([&] { shell_.open_help(WindowsFolder() + "/help/trimly.chm", kHelpContext); });
}

}  // namespace trimly
