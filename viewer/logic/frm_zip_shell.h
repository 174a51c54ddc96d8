#pragma once
// frmZipShell: Trimview's main window as a model. It shows the entries of one archive
// and extracts, opens, adds and deletes them through the zip and unzip controls, with
// two status bars and a Stop button. Nothing here includes Qt: the program renders it
// in a window, the tests drive it with scripted answers.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/variant.h"
#include "platform/forms/event_loop.h"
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
// The size in pixels the controls are placed for: the smallest the window gets. A
// larger size the person chose is kept in the settings.
inline constexpr int kWindowWidth = 760;
inline constexpr int kWindowHeight = 512;

// What the listing learned of an entry beyond its cells, by entry index.
struct ListedEntry {
    std::uint64_t size = 0;
    std::uint64_t compressed_size = 0;
    platform::LocalTime modified{};
};

// A file as last seen; a change to it, written in place or replaced, shows as a
// difference.
struct FileStamp {
    bool known = false;
    std::uint64_t dev = 0, ino = 0, size = 0;
    std::int64_t mtime_sec = 0, mtime_nsec = 0;
    bool operator==(const FileStamp&) const = default;
    static FileStamp of(const std::string& path);
};

// The copy of an entry that was opened: it lies at the entry's stored path below the
// archive's own folder in the temporary folder (so two entries of one name in two
// folders are two copies), and it is offered back until it goes into the archive or
// is let go, across relistings.
struct OpenedCopy {
    std::string entry_name;  // as stored, read in the listing's code page
    std::string path;
    std::string password;  // what the entry was opened with; wiped when the copy goes
    FileStamp written;     // as extraction or the last putting back left it
    FileStamp declined;    // as it was when the person last said No to putting it back
    OpenedCopy() = default;
    OpenedCopy(OpenedCopy&&) = default;
    OpenedCopy& operator=(OpenedCopy&&) = default;
    ~OpenedCopy();
    bool changed() const { return FileStamp::of(path) != written; }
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
    void cmdOpenZip_Click();
    void cmdNewZip_Click();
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

    // Shows another archive, after offering back the copies of this one's entries.
    void OpenArchive(const std::string& path);
    // Listing and sorting.
    void ListArchive();
    void SortByColumn(int column);
    // Extraction and opening.
    void ExtractSelected();
    // The selected entries extracted to a new private folder for a drag to the file
    // manager; the files written.
    std::vector<std::string> ExtractForDrag();
    void PushRecentFolder();
    void BrowseExtractFolder();
    void OpenEntry();
    // False when the person cancelled the close.
    bool CheckOpenedEntries();
    // The watcher saw a copy change: it is offered back at once (not during a job or
    // another question; then at the next change or at close).
    void CopyChanged(const std::string& path);
    // Adding and deleting.
    void AddFiles();
    // Adds files, and folders with their contents (chosen, or dropped on the window);
    // asks before an entry of the same name is replaced.
    void AddPaths(const std::vector<std::string>& paths);
    void DeleteSelected();

    // The overwrite prompt the unzip control raises while it extracts.
    int OverwritePrompt(const platform::zip::Message& m);

    // Long work shows its progress a few times a second, not per entry (a redraw per
    // entry costs more than writing a small one): true when it is time to show it and
    // let messages run. The first call of a job is always due.
    bool progress_due();
    void start_progress() { progress_shown_ = false; }

    // ---- for renderers and tests ----
    // Changes whenever the list's rows are replaced or reordered.
    std::uint64_t list_generation() const { return list_generation_; }
    // A job (listing, extraction, adding, deleting) is running: only Stop acts.
    bool job_running() const { return job_depth_ > 0; }
    const std::vector<OpenedCopy>& opened_copies() const { return copies_; }
    // Where copies of this archive's entries are made.
    std::string copy_folder() const;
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
    // The password for the encrypted entry loaded in the unzip control: the typed one,
    // else asked for; nothing when the person cancelled.
    std::optional<std::string> password_for_loaded_entry();
    // Puts a changed copy back into its entry; on failure it says so and keeps the copy.
    bool put_back(OpenedCopy& copy);
    void forget_copy(size_t i);
    bool enough_space_for(const std::vector<int>& rows);
    bool may_replace_entry(const std::string& entry);
    // The files the person picks to add; empty when cancelled.
    std::vector<std::string> choose_files_to_add();

    ViewerPorts ports_;
    std::string command_line_;
    ViewerState state_;
    EngineEventSink events_;
    platform::zip::ZipControl zip_;
    platform::zip::UnzipControl unzip_;
    std::vector<ListedEntry> listed_;
    std::vector<OpenedCopy> copies_;
    std::vector<std::string> drag_folders_;
    bool offering_copy_ = false;
    std::string code_page_;
    int last_sorted_column_ = -1;
    platform::forms::SortOrder sort_order_ = platform::forms::SortOrder::Ascending;
    std::uint64_t list_generation_ = 0;
    int job_depth_ = 0;
    bool finished_ = false;
    bool progress_shown_ = false;
    platform::forms::Millis progress_shown_at_{0};
    FileStamp listed_identity_;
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
