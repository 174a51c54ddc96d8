/*
 * Models the viewer's main window. The constructor places every control and wires it to a handler;
 * load reads the settings and the saved window size and lists the archive named on the command
 * line; unload writes these back and deletes the folders made for drags. Most handlers return at
 * once while job_running() is true, since JobScope counts nested jobs in job_depth_; Stop and the
 * close box then only set CancelRequested. state_ is the store that handlers, dialogs and settings
 * share, and a FileStamp of the listed archive lets later work notice a change made outside.
 */
#include "viewer/logic/frm_zip_shell.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <filesystem>

#include "platform/base/resume.h"
#include "platform/system/system.h"
#include "shared/CFileInfo.h"
#include "viewer/logic/frm_about.h"
#include "viewer/logic/frm_preferences.h"
#include "viewer/logic/viewer_settings.h"

namespace trimview {

using platform::step;
using platform::forms::Align;
using platform::forms::Column;
using platform::forms::Kind;
using platform::forms::kTwipsPerPixel;
using platform::forms::place_pixels;
namespace sys = platform::system;

// events_ must exist before zip_ and unzip_, which are initialised from it. This holds only
// because the members are declared in that order; reordering them in the header would hand the
// controls an unconstructed sink.
frmZipShell::frmZipShell(ViewerPorts ports, std::string command_line)
    : Form("frmZipShell", "Tern Hill Trimly"),
      ports_(ports),
      command_line_(std::move(command_line)),
      events_(*this),
      zip_(events_.zip()),
      unzip_(events_.unzip()) {
    border = platform::forms::BorderStyle::Sizable;
    start_position = platform::forms::StartPosition::CenterScreen;
    width = kWindowWidth * kTwipsPerPixel;
    height = (kWindowHeight + 30) * kTwipsPerPixel;  // the title bar counts
    build_controls();
}

frmZipShell::~frmZipShell() {
    // The watcher may outlive the window; it calls nothing of it after this.
    if (ports_.watcher)
        for (const auto& c : copies_) ports_.watcher->unwatch(c.path);
}

void frmZipShell::build_controls() {
    auto& list = add("ListView1", Kind::ListView);
    place_pixels(list, 8, 8, 744, 300);
    list.tool_tip = "Click column headers to sort items in the list";
    list.multi_select = true;
    list.image_list = "imgColumnIcons";
    const struct {
        const char* caption;
        int width;
        Align align;
    } columns[column::kCount] = {
        {"Name", 180, Align::Left},      {"Modified", 150, Align::Left},
        {"Original", 80, Align::Right},  {"Zipped", 80, Align::Right},
        {"%", 40, Align::Right},         {"Method", 70, Align::Left},
        {"Attributes", 70, Align::Left}, {"Path", 150, Align::Left},
        {"Index", 0, Align::Left},
    };
    // Each column's sort glyph sits right of the caption except on right-aligned columns. Widths
    // go from pixels to twips, so the Index column stays hidden at width 0 while it carries the
    // entry index that selected_index reads.
    for (const auto& c : columns) {
        Column col;
        col.caption = c.caption;
        col.width = c.width * kTwipsPerPixel;
        col.align = c.align;
        col.image_on_right = c.align != Align::Right;
        list.columns.push_back(col);
    }
    list.column_count = column::kCount;
    list.click = [this] { ListView1_Click(); };
    list.column_click = [this](int c) { ListView1_ColumnClick(c); };
    list.dbl_click = [this] { ListView1_DblClick(); };

    auto& icons = add("imgColumnIcons", Kind::ImageList);
    icons.images = {{platform::forms::kGlyphSortAscending, "", "^"},
                    {platform::forms::kGlyphSortDescending, "", "v"}};

    auto button = [this](const char* id, const char* text, const char* tip, int x, int y, int w,
                         int h) -> platform::forms::Control& {
        auto& b = add(id, Kind::Button, text);
        b.tool_tip = tip;
        place_pixels(b, x, y, w, h);
        return b;
    };
    button("IDC_SELECTALL", "Select &All", "Select all items in the list", 8, 316, 100, 28).click =
        [this] { IDC_SELECTALL_Click(); };
    auto& open =
        button("IDB_EXECUTE", "&Open", "Open the selected item in the list", 114, 316, 90, 28);
    open.default_button = true;
    open.click = [this] { IDB_EXECUTE_Click(); };

    auto& encrypt = add("IDC_ENCRYPT", Kind::CheckBox, "Use Passw&ord:");
    encrypt.tool_tip = "Use a Password";
    encrypt.value = false;
    place_pixels(encrypt, 222, 320, 120, 22);
    encrypt.click = [this] { IDC_ENCRYPT_Click(); };
    auto& code = add("IDC_ENCRYPTCODE", Kind::TextBox);
    code.tool_tip = "Enter a password (65 characters or less)";
    code.password_char = "*";
    code.max_length = 65;
    code.read_only = true;
    place_pixels(code, 344, 318, 100, 26);
    button("cmdOpenZip", "Open &Zip...", "Open another zip file", 450, 316, 84, 28).click = [this] {
        cmdOpenZip_Click();
    };
    button("cmdNewZip", "Ne&w Zip...", "Make a new zip file of chosen files", 538, 316, 80, 28)
        .click = [this] { cmdNewZip_Click(); };
    button("cmdPreferences", "&Preferences...", "Establish preferences for Trimly Viewer", 622, 316,
           130, 28)
        .click = [this] { cmdPreferences_Click(); };

    auto& frame = add("Frame1", Kind::Frame, "Extract-to Folder");
    place_pixels(frame, 8, 352, 482, 94);
    auto& to = add("IDE_EXTRACTTO", Kind::ComboBox);
    place_pixels(to, 18, 374, 370, 28);
    // A pick from the list and an edit both call the same handler, which only acts when list_index
    // names a row.
    to.click = [this] { IDE_EXTRACTTO_Click(); };
    to.change = [this] { IDE_EXTRACTTO_Click(); };
    button("IDB_BROWSE", "&Browse...", "Browse for an \"Extract-to\" folder", 396, 374, 86, 28)
        .click = [this] { IDB_BROWSE_Click(); };
    auto& path = add("IDC_INCLUDEPATH", Kind::CheckBox, "App&end original path");
    path.tool_tip = "Add the path information stored when the file was zipped";
    path.value = false;
    place_pixels(path, 18, 412, 300, 24);
    path.click = [this] { IDC_INCLUDEPATH_Click(); };

    button("IDB_EXTRACTFILES", "E&xtract",
           "Extract all of the selected items to the \"Extract-to Path\"", 500, 356, 80, 34)
        .click = [this] { IDB_EXTRACTFILES_Click(); };
    button("IDB_ADDFILES", "A&dd", "Add items to the Zip file", 586, 356, 80, 34).click = [this] {
        IDB_ADDFILES_Click();
    };
    button("IDB_DELETEFILES", "De&lete", "Delete the selected item(s)", 672, 356, 80, 34).click =
        [this] { IDB_DELETEFILES_Click(); };
    button("IDB_HELP", "&Help", "Trimly Viewer Help", 500, 404, 80, 34).click = [this] {
        IDB_HELP_Click();
    };
    button("cmdAbout", "Abo&ut", "", 586, 404, 80, 34).click = [this] { cmdAbout_Click(); };
    button("cmdClose", "&Quit", "Close Trimly Viewer", 672, 404, 80, 34).click = [this] {
        cmdClose_Click();
    };

    auto& bar1 = add("dstatocx1", Kind::Status);
    place_pixels(bar1, 8, 454, 650, 24);
    bar1.value = std::int32_t{0};
    auto& bar2 = add("dstatocx2", Kind::Status);
    place_pixels(bar2, 8, 482, 650, 24);
    bar2.value = std::int32_t{0};
    auto& stop = button("IDC_CANCEL", "&Stop", "Stop the operation", 666, 454, 86, 52);
    stop.click = [this] { IDC_CANCEL_Click(); };

    // Invisible: the archive path (typing into it is refused) and the LF to CR LF box.
    auto& path_field = add("IDE_ZIPFILENAME", Kind::TextBox);
    path_field.visible = false;
    path_field.read_only = true;
    // kNoZipFile is the value archive_path is compared against elsewhere to tell that no archive
    // is shown.
    path_field.text = kNoZipFile;
    auto& lf = add("IDC_LF2CRLF", Kind::CheckBox);
    lf.visible = false;
    lf.value = false;

    set_tab_order({"ListView1", "IDC_SELECTALL", "IDB_EXECUTE", "IDC_ENCRYPT", "IDC_ENCRYPTCODE",
                   "cmdOpenZip", "cmdNewZip", "cmdPreferences", "IDE_EXTRACTTO", "IDB_BROWSE",
                   "IDC_INCLUDEPATH", "IDB_EXTRACTFILES", "IDB_ADDFILES", "IDB_DELETEFILES",
                   "IDB_HELP", "cmdAbout", "cmdClose", "IDC_CANCEL"});
}

// ---- start and close ----

void frmZipShell::load() {
    // Starts from defaults, so any setting LoadSettings cannot read keeps its ViewerState default.
    state_ = ViewerState{};
    step([&] { LoadSettings(state_); });
    // The size is stored as pixels without the title bar, as unload writes it: a stored 800 by 600
    // becomes 800 by 630 pixels in twips. A width under 760, a height under 512, or either above
    // 16384 keeps the constructor's size.
    step([&] {
        const int w =
            ReadNumber(platform::registry::HKEY_CURRENT_USER, kSettingsKey, "WindowWidth");
        const int h =
            ReadNumber(platform::registry::HKEY_CURRENT_USER, kSettingsKey, "WindowHeight");
        // Only a sane size: a damaged value must not make the window unusable.
        if (w >= kWindowWidth && w <= 16384 && h >= kWindowHeight && h <= 16384) {
            width = w * kTwipsPerPixel;
            height = (h + 30) * kTwipsPerPixel;
        }
    });
    state_.CancelRequested = false;
    step([&] { zip_.set(3, true); });
    step([&] { unzip_.set(5, true); });

    // The path as the desktop gave it, in its own letter case: names on Linux differ by
    // case, so nothing is lower- or upper-cased.
    std::string arg = command_line_;
    // A quoted argument loses its first and last characters, so a quoted /tmp/a b.zip becomes
    // /tmp/a b.zip; a lone quote becomes empty, and then nothing is opened.
    if (!arg.empty() && arg.front() == '"')
        arg = arg.size() >= 2 ? arg.substr(1, arg.size() - 2) : "";
    fill_extract_to();
    ResetStatus(1);
    ResetStatus(2);
    if (!arg.empty()) {
        shared::CFileInfo info;
        info.FullPathName(arg);
        // Falls back to the argument as given when CFileInfo yields no full path; the caption gets
        // the file name only when the file exists.
        state_.archive_path = info.FullPathName().empty() ? arg : info.FullPathName();
        (*this)["IDE_ZIPFILENAME"].text = state_.archive_path;
        caption = std::string(kAppTitle) + " - " + (info.FileExists() ? info.FileName() : "");
    }
    ListArchive();
    (*this)["IDB_EXECUTE"].enabled = false;
    (*this)["IDC_INCLUDEPATH"].value = state_.AppendPath != 0;
    (*this)["IDC_LF2CRLF"].value = state_.LF2CRLF != 0;
    if (state_.LF2CRLF != 0) state_.LF2CRLF = -1;
    (*this)["IDC_CANCEL"].enabled = false;
    state_.CancelRequested = false;

    auto& list = (*this)["ListView1"];
    // With no rows there is nothing to sort or select, and Open stays disabled from above.
    if (list.list_count() == 0) return;
    ApplyGridlines();
    // Sorting comes before selecting, so the row selected is the first one in sorted order.
    SortByColumn(column::kName);
    // The first row is selected and the summary says so (and Open acts on it).
    select_only_first_row();
    UpdateSelectionSummary();
}

void frmZipShell::unload() {
    step([&] { SaveSettings(state_); });
    // Mirrors load: width goes back in pixels, and height has the 30-pixel title bar taken off,
    // which load adds again.
    step([&] {
        using platform::registry::HKEY_CURRENT_USER;
        WriteNumber(HKEY_CURRENT_USER, kSettingsKey, "WindowWidth", width / kTwipsPerPixel);
        WriteNumber(HKEY_CURRENT_USER, kSettingsKey, "WindowHeight", height / kTwipsPerPixel - 30);
    });
    // Each drag folder is removed with its contents; errors land in the error_code, so one folder
    // that cannot be removed does not stop the rest or the close.
    for (const auto& folder : drag_folders_) {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    drag_folders_.clear();
    // finished_ is set only here, after the cleanup, so finished() shows the close ran to its end.
    finished_ = true;
}

void frmZipShell::close_box_clicked() {
    if (job_running()) {
        // Closing in the middle of a job stops it first; the person closes again.
        state_.CancelRequested = true;
        return;
    }
    // CheckOpenedEntries gives false when the person cancels while the opened copies are offered
    // back, which keeps the window open.
    if (!CheckOpenedEntries()) return;
    close();
}

void frmZipShell::cmdClose_Click() {
    close_box_clicked();
}

void frmZipShell::fill_extract_to() {
    auto& to = (*this)["IDE_EXTRACTTO"];
    to.clear_rows();
    for (const auto& slot : state_.RecentFolders)
        if (!slot.empty()) to.add_row({slot});
    // Empty recent-folder slots were skipped above. When ExtractToFolder is not among the rows,
    // list_index stays -1, but the text still shows the folder.
    to.list_index = -1;
    for (int r = 0; r < to.list_count(); ++r)
        if (to.rows[static_cast<size_t>(r)][0] == state_.ExtractToFolder) {
            to.list_index = r;
            break;
        }
    to.text = state_.ExtractToFolder;
}

// ---- status bars ----

void frmZipShell::SetStatus(int bar, int percent, const std::string& text) {
    // Any bar number other than 2 addresses bar 1. The percent is always stored, but a redraw
    // happens only when the text changes, so repeated percent updates with the same text cause no
    // refresh.
    auto& c = (*this)[bar == 2 ? "dstatocx2" : "dstatocx1"];
    c.value = std::int32_t{percent};
    if (c.text == text) return;
    c.text = text;
    refresh();
}

void frmZipShell::SaveStatus() {
    // Pairs with RestoreStatus, which puts these texts back and zeroes both percents.
    state_.saved_status[0] = (*this)["dstatocx1"].text;
    state_.saved_status[1] = (*this)["dstatocx2"].text;
}

void frmZipShell::RestoreStatus() {
    (*this)["dstatocx1"].value = std::int32_t{0};
    (*this)["dstatocx2"].value = std::int32_t{0};
    (*this)["dstatocx1"].text = state_.saved_status[0];
    (*this)["dstatocx2"].text = state_.saved_status[1];
    refresh();
}

void frmZipShell::ResetStatus(int bar) {
    auto& c = (*this)[bar == 2 ? "dstatocx2" : "dstatocx1"];
    c.value = std::int32_t{0};
    c.text.clear();
}

bool frmZipShell::progress_due() {
    using namespace std::chrono;
    constexpr platform::forms::Millis kInterval{250};
    const platform::forms::Millis now =
        ports_.loop
            ? ports_.loop->now()
            : duration_cast<platform::forms::Millis>(steady_clock::now().time_since_epoch());
    // The first call after start_progress is always due. After that a call is due only 250 ms
    // after the last due one: with one shown at 1000 ms, calls at 1100 and 1249 return false and
    // one at 1250 returns true.
    if (progress_shown_ && now - progress_shown_at_ < kInterval) return false;
    progress_shown_ = true;
    progress_shown_at_ = now;
    return true;
}

void frmZipShell::let_messages_run() {
    refresh();
    // Without a loop port only the redraw happens, and pending messages are not processed here.
    if (ports_.loop) ports_.loop->do_events();
}

// ---- selection ----

void frmZipShell::UpdateSelectionSummary() {
    auto& list = (*this)["ListView1"];
    // Extract and Delete need some selection and Open needs exactly one row. Select All is
    // disabled only when every row of a nonempty list is selected, so 3 of 3 disables it while an
    // empty list leaves it enabled.
    const int n = list.selected_count();
    SetStatus(1, 0, std::to_string(n) + " Item(s) Selected");
    (*this)["IDB_EXTRACTFILES"].enabled = n > 0;
    (*this)["IDB_DELETEFILES"].enabled = n > 0;
    (*this)["IDB_EXECUTE"].enabled = n == 1;
    (*this)["IDC_SELECTALL"].enabled = !(n == list.list_count() && list.list_count() > 0);
    set_focus("ListView1");
}

void frmZipShell::select_only_first_row() {
    auto& list = (*this)["ListView1"];
    // Clearing first drops any earlier multiple selection, leaving row 0 alone selected and
    // current.
    list.clear_selection();
    if (list.list_count() == 0) return;
    list.set_row_selected(0, true);
    list.list_index = 0;
}

int frmZipShell::selected_index(int row) const {
    const auto& list = (*this)["ListView1"];
    // Gives -1 for a row outside the list or a row too short to hold an Index cell.
    if (row < 0 || row >= list.list_count()) return -1;
    const auto& cells = list.rows[static_cast<size_t>(row)];
    if (cells.size() <= static_cast<size_t>(column::kIndex)) return -1;
    const std::string& s = cells[column::kIndex];
    int value = -1;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // The whole cell must parse: 12 gives 12, while 12a stops before the a and gives -1, as does a
    // value too large for int.
    return ec == std::errc() && p == s.data() + s.size() ? value : -1;
}

void frmZipShell::ListView1_Click() {
    if (job_running()) return;
    UpdateSelectionSummary();
}

void frmZipShell::ListView1_ColumnClick(int c) {
    if (job_running()) return;
    SortByColumn(c);
}

void frmZipShell::ListView1_DblClick() {
    if (job_running()) return;
    OpenEntry();
}

void frmZipShell::IDC_SELECTALL_Click() {
    if (job_running()) return;
    auto& list = (*this)["ListView1"];
    for (int r = 0; r < list.list_count(); ++r) list.set_row_selected(r, true);
    // Every row is selected and row 0 made current; on an empty list the current index becomes -1.
    list.list_index = list.list_count() > 0 ? 0 : -1;
    UpdateSelectionSummary();
}

void frmZipShell::IDB_EXECUTE_Click() {
    if (job_running()) return;
    // Open acts only on a single selection, matching the enabled state UpdateSelectionSummary
    // sets.
    if ((*this)["ListView1"].selected_count() == 1) OpenEntry();
}

void frmZipShell::IDC_CANCEL_Click() {
    // Only sets the flag. Unlike most handlers it does not check job_running(), since stopping a
    // job is its purpose.
    state_.CancelRequested = true;
}

void frmZipShell::IDC_ENCRYPT_Click() {
    auto& box = (*this)["IDC_ENCRYPT"];
    auto& code = (*this)["IDC_ENCRYPTCODE"];
    // An unreadable box counts as unticked; unticking makes the password box read-only and clears
    // any password typed so far.
    state_.UsePassword = platform::step_or([&] { return box.value.as_bool(); }, false);
    code.read_only = !state_.UsePassword;
    if (!state_.UsePassword) code.text.clear();
}

void frmZipShell::IDC_INCLUDEPATH_Click() {
    state_.AppendPath =
        platform::step_or([&] { return (*this)["IDC_INCLUDEPATH"].value.as_bool(); }, false) ? 1
                                                                                             : 0;
}

void frmZipShell::IDE_EXTRACTTO_Click() {
    auto& to = (*this)["IDE_EXTRACTTO"];
    // Typed text that matches no row leaves ExtractToFolder unchanged; only a picked row sets it.
    if (to.list_index < 0 || to.list_index >= to.list_count()) return;
    state_.ExtractToFolder = to.rows[static_cast<size_t>(to.list_index)][0];
    to.text = state_.ExtractToFolder;
}

void frmZipShell::IDB_EXTRACTFILES_Click() {
    if (job_running()) return;
    ExtractSelected();
    PushRecentFolder();
}

void frmZipShell::IDB_ADDFILES_Click() {
    if (job_running()) return;
    AddFiles();
    set_focus("ListView1");
}

void frmZipShell::IDB_DELETEFILES_Click() {
    if (job_running()) return;
    DeleteSelected();
    set_focus("ListView1");
}

void frmZipShell::IDB_BROWSE_Click() {
    if (job_running()) return;
    BrowseExtractFolder();
}

void frmZipShell::IDB_HELP_Click() {
    const std::string help = sys::data_folder() + "/help/trimly.chm";
    step([&] { ports_.shell.open_help(help, kHelpContext); });
}

void frmZipShell::cmdOpenZip_Click() {
    if (job_running()) return;
    sys::OpenFileRequest request;
    request.title = "Trimly Viewer - Open Zip File";
    request.filters = {{"Zip Files (*.zip)", "*.zip"}, {"All Files (*.*)", "*"}};
    request.initial_folder = (*this)["IDE_EXTRACTTO"].text;
    std::vector<std::string> chosen;
    // Only the first chosen file is opened. If step returns true or no path comes back, the
    // current archive stays shown.
    if (step([&] { chosen = ports_.files.open_files(request); }) || chosen.empty()) return;
    OpenArchive(chosen.front());
}

void frmZipShell::cmdNewZip_Click() {
    if (job_running()) return;
    sys::OpenFileRequest request;
    request.title = "Trimly Viewer - New Zip File";
    request.filters = {{"Zip Files (*.zip)", "*.zip"}};
    request.initial_folder = (*this)["IDE_EXTRACTTO"].text;
    request.default_extension = "zip";
    request.must_exist = false;
    std::vector<std::string> chosen;
    if (step([&] { chosen = ports_.files.open_files(request); }) || chosen.empty()) return;
    // An archive that is there already is opened, never emptied.
    if (::access(chosen.front().c_str(), F_OK) == 0) {
        OpenArchive(chosen.front());
        return;
    }
    // A zip file without entries is no file at all: it comes to be with its first files.
    const std::vector<std::string> files = choose_files_to_add();
    // Picking no files, or cancelling the offer of opened copies, leaves the current archive and
    // list untouched, because archive_path is set only after both checks pass.
    if (files.empty() || !CheckOpenedEntries()) return;
    state_.archive_path = chosen.front();
    (*this)["IDE_ZIPFILENAME"].text = state_.archive_path;
    caption = std::string(kAppTitle) + " - " +
              state_.archive_path.substr(state_.archive_path.rfind('/') + 1);
    // An empty stamp has known false, so relisted_after_outside_change reports no change for this
    // archive that is not yet on disk.
    listed_identity_ = {};
    (*this)["ListView1"].clear_rows();
    listed_.clear();
    // The rows were replaced, so the generation moves on for anything watching it.
    ++list_generation_;
    AddPaths(files);
    select_only_first_row();
    UpdateSelectionSummary();
}

void frmZipShell::OpenArchive(const std::string& path) {
    // The copies of the archive shown so far are offered back first.
    if (!CheckOpenedEntries()) return;
    shared::CFileInfo info;
    info.FullPathName(path);
    state_.archive_path = info.FullPathName().empty() ? path : info.FullPathName();
    (*this)["IDE_ZIPFILENAME"].text = state_.archive_path;
    caption = std::string(kAppTitle) + " - " + (info.FileExists() ? info.FileName() : "");
    ListArchive();
    select_only_first_row();
    UpdateSelectionSummary();
}

void frmZipShell::cmdPreferences_Click() {
    if (job_running()) return;
    // The code page from before the dialog is kept, so that a new listing happens only on a real
    // change while an archive is shown.
    const std::string before = state_.NameCodePage;
    frmPreferences prefs(state_, ports_);
    ports_.renderer.show_modal(prefs);
    // Cancel leaves everything as it was, since frmPreferences writes state_ only on OK.
    if (prefs.accepted()) {
        ApplyGridlines();
        // Names read in another code page: the list shows them anew.
        if (state_.NameCodePage != before && state_.archive_path != kNoZipFile) ListArchive();
    }
}

void frmZipShell::cmdAbout_Click() {
    frmAbout about(ports_);
    ports_.renderer.show_modal(about);
}

void frmZipShell::ApplyGridlines() {
    (*this)["ListView1"].grid_lines = state_.Gridlines != 0;
}

// ---- the engines ----

void frmZipShell::reset_unzip() {
    ResetUnzipEngine(unzip_);
    // code_page_ is set after the reset, so the engine reads names in the listing's code page
    // whatever value the reset left.
    unzip_.name_code_page = code_page_;
}

void frmZipShell::reset_zip() {
    ResetZipEngine(zip_);
    zip_.name_code_page = code_page_;
}

FileStamp FileStamp::of(const std::string& path) {
    FileStamp id;
    struct stat st {};
    // An empty path or a failed stat gives a stamp with known false and all zeros, so two such
    // stamps compare equal.
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return id;
    id.known = true;
    // Device and inode catch a replacement by another file, while size and nanosecond modification
    // time catch a change written in place.
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    id.size = static_cast<std::uint64_t>(st.st_size);
    id.mtime_sec = st.st_mtim.tv_sec;
    id.mtime_nsec = st.st_mtim.tv_nsec;
    return id;
}

void frmZipShell::remember_archive_identity() {
    // With no archive shown the stamp stays unknown, which turns the outside-change check off.
    listed_identity_ =
        state_.archive_path == kNoZipFile ? FileStamp{} : FileStamp::of(state_.archive_path);
}

bool frmZipShell::relisted_after_outside_change(bool tell) {
    // There is no check without a known stamp. Otherwise any difference relists the archive,
    // including the file having vanished, since its stamp then has known false.
    if (!listed_identity_.known || FileStamp::of(state_.archive_path) == listed_identity_)
        return false;
    ListArchive();
    // With tell false the relisting is silent; in both cases true tells the caller that the rows
    // it planned with were replaced.
    if (tell)
        ports_.box.show("'" + state_.archive_path +
                            "' was changed by another program since it was listed. It has been "
                            "listed again; please check your selection and try again.",
                        sys::vbExclamation, kViewerTitle);
    return true;
}

}  // namespace trimview
