#pragma once
// frmZipShell: Trimview's main window as a model. It shows the entries of one archive
// and extracts, opens, adds and deletes them through the zip and unzip controls, with
// two status bars and a Stop button. Nothing here includes Qt: the program renders it
// in a window, the tests drive it with scripted answers.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/variant.h"
#include "platform/forms/form.h"
#include "platform/zip/zip_engine.h"
#include "viewer/logic/engine_binding.h"
#include "viewer/logic/viewer_ports.h"
#include "viewer/logic/viewer_state.h"

namespace trimview {

// The list's columns, by position.
namespace column {
inline constexpr int kName = 0;
inline constexpr int kModified = 1;
inline constexpr int kOriginal = 2;
inline constexpr int kZipped = 3;
inline constexpr int kPercent = 4;
inline constexpr int kMethod = 5;
inline constexpr int kAttributes = 6;
inline constexpr int kPath = 7;
inline constexpr int kIndex = 8;
inline constexpr int kCount = 9;
}  // namespace column

inline constexpr const char* kViewerTitle = "Tern Hill Trimly Viewer";
inline constexpr const char* kAppTitle = "Trimly Viewer";
inline constexpr int kHelpContext = 40;

// What the listing learned of an entry beyond its cells, by entry index.
struct ListedEntry {
    std::uint64_t size = 0;
    std::uint64_t compressed_size = 0;
    platform::LocalTime modified{};
};

// A row of the list whose entry may have been opened (OpenedEntries).
struct OpenedEntry {
    std::uint64_t row_key = 0;
    std::string modified;  // the "Modified" cell as listed
    platform::LocalTime listed_time{};
    bool opened = false;
};

class frmZipShell : public platform::forms::Form {
  public:
    // command_line: the program's one argument as the desktop passed it.
    frmZipShell(ViewerPorts ports, std::string command_line);
    ~frmZipShell() override;

    ViewerState& state() { return state_; }
    const ViewerState& state() const { return state_; }
    platform::zip::ZipControl& zip() { return zip_; }
    platform::zip::UnzipControl& unzip() { return unzip_; }

    // ---- handlers of the window's controls ----
    void ListView1_Click();
    void ListView1_ColumnClick(int column);
    void ListView1_DblClick();
    void IDC_SELECTALL_Click();
    void IDB_EXECUTE_Click();
    void IDC_CANCEL_Click();
    void cmdPreferences_Click();
    void IDC_ENCRYPT_Click();
    void IDB_EXTRACTFILES_Click();
    void IDB_ADDFILES_Click();
    void IDB_DELETEFILES_Click();
    void IDE_EXTRACTTO_Click();
    void IDC_INCLUDEPATH_Click();
    void IDB_BROWSE_Click();
    void IDB_HELP_Click();
    void cmdAbout_Click();
    void cmdClose_Click();

    // ---- steps the viewer's operations share ----
    void SetStatus(int bar, int percent, const std::string& text);
    void SaveStatus();
    void RestoreStatus();
    void ResetStatus(int bar);
    void UpdateSelectionSummary();
    void ApplyGridlines();

    // Listing and sorting.
    void ListArchive();
    void SortByColumn(int column);
    // Extraction and opening.
    void ExtractSelected();
    void PushRecentFolder();
    void BrowseExtractFolder();
    void OpenEntry();
    // False when the person cancelled the close.
    bool CheckOpenedEntries();
    // Adding and deleting.
    void AddFiles();
    void DeleteSelected();

    // The overwrite prompt the unzip control raises while it extracts.
    int OverwritePrompt(const platform::zip::Message& m);

    // ---- for renderers and tests ----
    // Changes whenever the list's rows are replaced or reordered.
    std::uint64_t list_generation() const { return list_generation_; }
    // A job (listing, extraction, adding, deleting) is running: only Stop acts.
    bool job_running() const { return job_depth_ > 0; }
    const std::vector<OpenedEntry>& opened_entries() const { return opened_; }
    const std::vector<ListedEntry>& listed_entries() const { return listed_; }
    // The code page the entry names are read in (chosen or guessed).
    const std::string& name_code_page() const { return code_page_; }
    // The close sequence ran to its end.
    bool finished() const { return finished_; }

    EngineEventSink& events() { return events_; }
    const ViewerPorts& ports() const { return ports_; }

  protected:
    void load() override;
    void unload() override;
    void close_box_clicked() override;

  private:
    friend class JobScope;
    void build_controls();
    void fill_extract_to();
    void let_messages_run();
    void select_only_first_row();
    void apply_sort(int column);
    int selected_index(int row) const;  // the "Index" cell of a row
    void reset_unzip();
    void reset_zip();
    // The archive on disk is no longer what was listed: list it again and say so.
    // True when it had changed.
    bool relisted_after_outside_change(bool tell);
    void remember_archive_identity();
    bool ensure_temp_folder(bool ok_cancel_message);
    bool enough_space_for(const std::vector<int>& rows);

    ViewerPorts ports_;
    std::string command_line_;
    ViewerState state_;
    EngineEventSink events_;
    platform::zip::ZipControl zip_;
    platform::zip::UnzipControl unzip_;
    std::vector<ListedEntry> listed_;
    std::vector<OpenedEntry> opened_;
    std::string code_page_;
    int last_sorted_column_ = -1;
    platform::forms::SortOrder sort_order_ = platform::forms::SortOrder::Ascending;
    std::uint64_t list_generation_ = 0;
    int job_depth_ = 0;
    bool finished_ = false;
    struct Identity {
        bool known = false;
        std::uint64_t dev = 0, ino = 0, size = 0;
        std::int64_t mtime_sec = 0, mtime_nsec = 0;
        bool operator==(const Identity&) const = default;
    } listed_identity_;
    Identity identity_now() const;
};

// Marks a job as running for its lifetime (nested jobs count).
class JobScope {
  public:
    explicit JobScope(frmZipShell& f) : f_(f) { ++f_.job_depth_; }
    ~JobScope() { --f_.job_depth_; }
    JobScope(const JobScope&) = delete;
    JobScope& operator=(const JobScope&) = delete;

  private:
    frmZipShell& f_;
};

}  // namespace trimview
