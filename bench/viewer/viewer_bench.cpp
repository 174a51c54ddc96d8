// Trimview's listing of an archive of 32,767 entries beside Info-ZIP's `zipinfo -1` on
// the same file in the same run: the viewer's logic alone, and (built with Qt) the real
// window until its rows are painted (offscreen unless QT_QPA_PLATFORM says otherwise);
// then a sort by each column; and the process's peak memory. Goals: open + list no
// slower than zipinfo, each sort at most 0.1 s, peak memory under 100 MB.
//
//   viewer_bench [entries=32767] [rounds=5] [keep.zip]
//
// With a third argument the archive is also copied there, for timing other programs
// (zipinfo, trimview itself) on the same file.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/support/timing.h"
#include "platform/base/time_zone.h"
#include "platform/forms/event_loop.h"
#include "platform/forms/scripted_renderer.h"
#include "platform/system/dialogs.h"
#include "platform/system/system.h"
#include "viewer/logic/frm_zip_shell.h"
#include "viewer/logic/viewer_settings.h"

#ifdef TRIMVIEW_BENCH_WINDOW
#include <QApplication>
#include <QEvent>
#include <QHeaderView>
#include <QTableView>

#include "platform/forms/glib_event_loop.h"
#include "platform/forms/qt/qt_renderer.h"
#include "viewer/app/zip_shell_window.h"
#endif

namespace fs = std::filesystem;

namespace {

using bench_support::median;
using bench_support::seconds_since;

// Made in a child process, so the parent's peak memory is the viewer's own.
bool make_archive(const fs::path& path, int entries) {
    pid_t pid = fork();
    if (pid == 0) {
        int err = 0;
        zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
        if (!z) _exit(1);
        static const char data[] = "some text of an entry\n";
        for (int i = 0; i < entries; ++i) {
            const std::string name =
                "folder" + std::to_string(i % 50) + "/sub/file-" + std::to_string(i) + ".txt";
            zip_source_t* s = zip_source_buffer(z, data, sizeof data - 1 - (i % 7), 0);
            zip_int64_t k = zip_file_add(z, name.c_str(), s, 0);
            if (k < 0) _exit(1);
            zip_set_file_compression(z, static_cast<zip_uint64_t>(k), ZIP_CM_STORE, 0);
            zip_file_set_mtime(z, static_cast<zip_uint64_t>(k), 1600000000 + i * 61, 0);
        }
        _exit(zip_close(z) == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double time_zipinfo(const fs::path& archive) {
    return bench_support::time_program({"zipinfo", "-1", archive.string()});
}

#ifdef TRIMVIEW_BENCH_WINDOW
// Notes the first paint of the list's rows.
class RowsPainted : public QObject {
  public:
    bool painted = false;
    bool eventFilter(QObject* watched, QEvent* e) override {
        auto* view = qobject_cast<QTableView*>(watched ? watched->parent() : nullptr);
        if (e->type() == QEvent::Paint && view && view->model() && view->model()->rowCount() > 0)
            painted = true;
        return false;
    }
};

// As trimview starts with an archive: the form opened (listed and sorted), its window
// shown, until the rows are painted.
double time_window(const fs::path& archive, trimview::ViewerPorts ports, int entries) {
    const auto t0 = std::chrono::steady_clock::now();
    trimview::frmZipShell form(ports, "\"" + archive.string() + "\"");
    form.open();
    trimview::app::ZipShellWindow window(form);
    RowsPainted watch;
    window.list_view()->viewport()->installEventFilter(&watch);
    window.show();
    while (!watch.painted) QApplication::processEvents(QEventLoop::AllEvents, 50);
    const double s = seconds_since(t0);
    if (window.list_view()->model()->rowCount() != entries) return -1;
    window.close();
    return s;
}

// Each header clicked twice in the window, as the person clicks it, until the sorted
// rows are painted; the slowest.
double slowest_window_sort(const fs::path& archive, trimview::ViewerPorts ports) {
    trimview::frmZipShell form(ports, "\"" + archive.string() + "\"");
    form.open();
    trimview::app::ZipShellWindow window(form);
    RowsPainted watch;
    window.list_view()->viewport()->installEventFilter(&watch);
    window.show();
    while (!watch.painted) QApplication::processEvents(QEventLoop::AllEvents, 50);
    double worst = 0;
    for (int k = 0; k < trimview::column::kCount; ++k) {
        if (window.list_view()->isColumnHidden(k)) continue;
        for (int pass = 0; pass < 2; ++pass) {
            watch.painted = false;
            const auto t0 = std::chrono::steady_clock::now();
            emit window.list_view()->horizontalHeader()->sectionClicked(k);
            while (!watch.painted) QApplication::processEvents(QEventLoop::AllEvents, 50);
            worst = std::max(worst, seconds_since(t0));
        }
    }
    window.close();
    return worst;
}
#endif

}  // namespace

int main(int argc, char** argv) {
    const int entries = argc > 1 ? std::atoi(argv[1]) : 32767;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    platform::read_time_zone_once();  // as trimview does at its start
    char tmpl[] = "/tmp/trimview-bench-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const fs::path dir = tmpl;
    ::setenv("TRIMLY_USER_HIVE", (dir / "user.reg").c_str(), 1);
    ::setenv("TRIMLY_MACHINE_HIVE", (dir / "machine.reg").c_str(), 1);
    ::setenv("TRIMLY_TEMP", (dir / "tmp").c_str(), 1);
    const fs::path archive = dir / "big.zip";
    if (!make_archive(archive, entries)) {
        std::fprintf(stderr, "could not make the archive\n");
        return 1;
    }

    platform::system::ScriptedMessageBox box;
    platform::system::RecordingShell shell;
    platform::system::ScriptedFileDialog files;
    platform::system::ScriptedFolderBrowser folders;
    platform::system::RecordingBusyPointer pointer;
    platform::forms::ScriptedRenderer renderer;
    trimview::ViewerPorts ports{box, shell, files, folders, pointer, renderer, nullptr};

    std::vector<double> theirs, engine, ours;
    for (int r = 0; r < rounds; ++r) {
        theirs.push_back(time_zipinfo(archive));
        {
            auto t0 = std::chrono::steady_clock::now();
            platform::zip::UnzipControl u;
            u.archive_path = archive.string();
            u.run(platform::zip::unzip_action::kOpen);
            while (u.run(platform::zip::unzip_action::kNext) == 0) {
            }
            engine.push_back(seconds_since(t0));
        }
        // Start with the archive: listed, sorted by name, first row selected.
        auto t0 = std::chrono::steady_clock::now();
        trimview::frmZipShell form(ports, "\"" + archive.string() + "\"");
        form.open();
        ours.push_back(seconds_since(t0));
        if (form["ListView1"].list_count() != entries) {
            std::fprintf(stderr, "listed %d of %d\n", form["ListView1"].list_count(), entries);
            return 1;
        }
    }
#ifdef TRIMVIEW_BENCH_WINDOW
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    platform::forms::GLibLoop loop;
    platform::forms::qt::QtRenderer qt_renderer(&loop);
    trimview::ViewerPorts window_ports{box, shell, files, folders, pointer, qt_renderer, &loop};
    std::vector<double> shown;
    for (int r = 0; r < rounds; ++r) {
        shown.push_back(time_window(archive, window_ports, entries));
        if (shown.back() < 0) {
            std::fprintf(stderr, "the window did not show every entry\n");
            return 1;
        }
    }
#endif
    std::printf("entries                 %d\n", entries);
    std::printf("zipinfo -1              %.3f s\n", median(theirs));
    std::printf("engine listing          %.3f s  (%.2fx zipinfo)\n", median(engine),
                median(engine) / median(theirs));
    std::printf("viewer open + list      %.3f s  (%.2fx zipinfo)\n", median(ours),
                median(ours) / median(theirs));
#ifdef TRIMVIEW_BENCH_WINDOW
    std::printf("window until rows shown %.3f s  (%.2fx zipinfo; first %.3f s)\n", median(shown),
                median(shown) / median(theirs), shown.front());
#endif

    trimview::frmZipShell form(ports, "\"" + archive.string() + "\"");
    form.open();
    double worst = 0;
    for (int k = 0; k < trimview::column::kCount; ++k) {
        for (int pass = 0; pass < 2; ++pass) {  // ascending, then descending
            auto t0 = std::chrono::steady_clock::now();
            form.column_click("ListView1", k);
            const double s = seconds_since(t0);
            worst = std::max(worst, s);
            std::printf("sort %-10s %s  %.3f s\n",
                        form["ListView1"].columns[static_cast<size_t>(k)].caption.c_str(),
                        pass == 0 ? "up  " : "down", s);
        }
    }
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("slowest sort            %.3f s (goal 0.100)\n", worst);
#ifdef TRIMVIEW_BENCH_WINDOW
    std::printf("slowest sort in window  %.3f s (until the sorted rows are painted)\n",
                slowest_window_sort(archive, window_ports));
#endif
    std::printf("peak memory             %.1f MB (goal 100)\n", usage.ru_maxrss / 1024.0);
    if (argc > 3) fs::copy_file(archive, argv[3], fs::copy_options::overwrite_existing);
    fs::remove_all(dir);
    return 0;
}
