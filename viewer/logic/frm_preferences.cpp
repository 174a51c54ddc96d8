/*
 * Edits a ViewerState in place. load copies its fields into the check boxes, the viewer text box
 * and the code page list; only OK writes them back and sets accepted_, so Cancel or the close box
 * leave the state as it was. The code page list rows follow the order of known_code_pages, which
 * ties a list position to a code page in both directions. Browse asks the file port for a program
 * path.
 */
#include "viewer/logic/frm_preferences.h"

#include "platform/base/code_page.h"
#include "platform/base/resume.h"

namespace trimview {

using platform::forms::Kind;
using platform::forms::kTwipsPerPixel;
using platform::forms::place_pixels;
namespace sys = platform::system;

namespace {

bool ticked(const platform::forms::Control& c) {
    // A value that cannot be read as a bool counts as unticked instead of failing the whole OK.
    return platform::step_or([&] { return c.value.as_bool(); }, false);
}

}  // namespace

frmPreferences::frmPreferences(ViewerState& state, const ViewerPorts& ports)
    : Form("frmPreferences", "Trimly Viewer Preferences"), state_(state), ports_(ports) {
    border = platform::forms::BorderStyle::FixedDialog;
    start_position = platform::forms::StartPosition::CenterScreen;
    width = 460 * kTwipsPerPixel;
    height = (300 + 30) * kTwipsPerPixel;
    // Every check box starts unticked, at x 12 with width 430; load then puts in the saved values.
    auto check = [this](const char* id, const char* text, const char* tip, int y) {
        auto& c = add(id, Kind::CheckBox, text);
        c.tool_tip = tip;
        c.value = false;
        place_pixels(c, 12, y, 430, 24);
    };
    check("IDC_CHECK1", "&Prompt before overwriting files during file extraction",
          "Check to prompt before overwriting files during file extraction", 12);
    check("IDC_CHECK3", "Overwrite &read only files",
          "Check to overwrite read only files during extraction", 40);
    check("IDC_CHECK4", "Show &Gridlines", "Check to show gridlines in the list of zipped files",
          68);
    // This box is hidden, yet it is still loaded and saved, so ConfirmDelete keeps its value
    // across OK.
    check("IDC_CHECK2", "Confirm before deleting item from ZIP file", "", 96);
    (*this)["IDC_CHECK2"].visible = false;

    place_pixels(add("Frame2", Kind::Frame, "Default Viewer"), 12, 100, 436, 64);
    auto& viewer = add("IDC_DEFAULTVIEWER", Kind::TextBox);
    viewer.read_only = true;
    viewer.tool_tip = "Program to view zipped files that do not have a default viewer";
    place_pixels(viewer, 22, 124, 310, 28);
    auto& browse = add("IDB_BROWSE2", Kind::Button, "Br&owse...");
    browse.tool_tip = "Browse for default viewer program";
    place_pixels(browse, 340, 124, 96, 28);
    browse.click = [this] { IDB_BROWSE2_Click(); };

    // Beyond the original dialog: how names that older zip programs wrote are read.
    place_pixels(add("lblCodePage", Kind::Label, "Entry &names written without Unicode:"), 12, 180,
                 240, 24);
    auto& pages = add("IDC_CODEPAGE", Kind::ComboBox);
    pages.tool_tip =
        "Code page of entry names that older zip programs wrote; Automatic guesses it from the "
        "names";
    for (const auto& p : platform::known_code_pages()) pages.add_row({p.label});
    place_pixels(pages, 256, 176, 192, 28);

    auto& ok = add("IDOK", Kind::Button, "OK");
    ok.default_button = true;
    place_pixels(ok, 262, 250, 88, 30);
    ok.click = [this] { IDOK_Click(); };
    auto& cancel = add("IDCANCEL", Kind::Button, "Cancel");
    cancel.cancel_button = true;
    place_pixels(cancel, 358, 250, 88, 30);
    cancel.click = [this] { IDCANCEL_Click(); };
}

void frmPreferences::load() {
    (*this)["IDC_CHECK1"].value = state_.WarnOverwrite != 0;
    (*this)["IDC_CHECK2"].value = state_.ConfirmDelete;
    (*this)["IDC_CHECK3"].value = state_.WarnOverwriteRO != 0;
    (*this)["IDC_CHECK4"].value = state_.Gridlines != 0;
    (*this)["IDC_DEFAULTVIEWER"].text = state_.DefaultViewer;
    auto& pages = (*this)["IDC_CODEPAGE"];
    // Position 0 is used when the saved code page matches no known one; with duplicate codes the
    // last match wins.
    pages.list_index = 0;
    const auto& known = platform::known_code_pages();
    for (size_t i = 0; i < known.size(); ++i)
        if (state_.NameCodePage == known[i].code_page) pages.list_index = static_cast<int>(i);
}

void frmPreferences::IDOK_Click() {
    // The int settings get 1 or 0 here, never another nonzero value the state may have held
    // before.
    state_.WarnOverwrite = ticked((*this)["IDC_CHECK1"]) ? 1 : 0;
    state_.ConfirmDelete = ticked((*this)["IDC_CHECK2"]);
    state_.WarnOverwriteRO = ticked((*this)["IDC_CHECK3"]) ? 1 : 0;
    state_.Gridlines = ticked((*this)["IDC_CHECK4"]) ? 1 : 0;
    state_.DefaultViewer = (*this)["IDC_DEFAULTVIEWER"].text;
    const auto& pages = (*this)["IDC_CODEPAGE"];
    const auto& known = platform::known_code_pages();
    // A list index outside the rows, such as -1 when nothing is picked, keeps the previous code
    // page instead of indexing past the table.
    if (pages.list_index >= 0 && static_cast<size_t>(pages.list_index) < known.size())
        state_.NameCodePage = known[static_cast<size_t>(pages.list_index)].code_page;
    // accepted_ is set before close, so the caller that checks accepted() after show_modal sees
    // the OK.
    accepted_ = true;
    close();
}

void frmPreferences::IDCANCEL_Click() {
    close();
}

void frmPreferences::IDB_BROWSE2_Click() {
    sys::OpenFileRequest request;
    request.title = "Browse for Default Viewer";
    request.filters = {{"Program Files", "*"}, {"All Files", "*"}};
    request.filter_index = 0;
    request.initial_folder = "/usr/bin";
    request.must_exist = true;
    std::vector<std::string> chosen;
    // If the dialog fails, chosen stays empty, and an empty first path is ignored, so the text box
    // only changes on a real choice.
    platform::step([&] { chosen = ports_.files.open_files(request); });
    if (!chosen.empty() && !chosen.front().empty())
        (*this)["IDC_DEFAULTVIEWER"].text = chosen.front();
    set_focus("IDB_BROWSE2");
}

}  // namespace trimview
