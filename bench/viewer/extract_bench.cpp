// Trimview extracting every entry of an archive of 32,767 entries (stored folders kept)
// beside Info-ZIP's `unzip -q` on the same file in the same run, each round into a
// fresh folder: the real window (offscreen) with the person's Select All and Extract,
// and `trimview --extract-to` as a program. Goal: at most 1.5x unzip's time.
//
//   extract_bench [entries=32767] [rounds=3] [trimview program]
//
// The last line is `extract / unzip: X.XX` (the window's median over unzip's median).
#include <unistd.h>
#include <zip.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/support/timing.h"
#include "platform/base/time_zone.h"
#include "platform/forms/glib_event_loop.h"
#include "platform/forms/qt/qt_renderer.h"
#include "platform/system/dialogs.h"
#include "platform/system/system.h"
#include "viewer/app/zip_shell_window.h"
#include "viewer/logic/frm_zip_shell.h"
#include "viewer/logic/viewer_settings.h"

namespace fs = std::filesystem;

namespace {

using bench_support::median;
using bench_support::seconds_since;
using bench_support::time_program;

// Small texts in 50 folders, deflated as archivers write them.
bool make_archive(const fs::path& path, int entries) {
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z) return false;
    std::vector<std::string> texts;
    // There are seven texts of 200 + 150·i letters plus "\nend\n": 205 bytes for i = 0 up to 1,105
    // bytes for i = 6.
    for (int i = 0; i < 7; ++i)
        texts.push_back(std::string(200 + 150 * i, static_cast<char>('a' + i)) + "\nend\n");
    // Entry 51, for example, is folder1/sub/file-51.txt and holds texts[2], 505 bytes of 'c'.
    for (int i = 0; i < entries; ++i) {
        const std::string name =
            "folder" + std::to_string(i % 50) + "/sub/file-" + std::to_string(i) + ".txt";
        const std::string& data = texts[static_cast<size_t>(i % 7)];
        // The sources point into texts, which lives until this function returns, after zip_close
        // has written the archive.
        zip_source_t* s = zip_source_buffer(z, data.data(), data.size(), 0);
        // No compression is set, so libzip's default method applies to each entry.
        zip_int64_t k = zip_file_add(z, name.c_str(), s, 0);
        if (k < 0) return false;
        // Times start from a fixed base and step by 61 seconds, so no two entries share a
        // modification time.
        zip_file_set_mtime(z, static_cast<zip_uint64_t>(k), 1600000000 + i * 61, 0);
    }
    return zip_close(z) == 0;
}

// Only regular files are counted, not the folders made for them. The total can therefore be
// compared with the number of entries.
std::size_t files_below(const fs::path& dir) {
    std::size_t n = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) ++n;
    return n;
}

// The window opened on the archive (not timed), then Select All and Extract with the
// stored folders kept, until the window is back.
double time_window(const fs::path& archive, const fs::path& target, trimview::ViewerPorts ports) {
    // The target is written under the viewer's settings key before the form is built, and the
    // extraction goes there. main then counts the files under target.
    trimview::WriteText(platform::registry::HKEY_CURRENT_USER, trimview::kSettingsKey,
                        "ExtractDir0", target.string());
    // The quoted archive path is passed as the command line the form starts with.
    trimview::frmZipShell form(ports, "\"" + archive.string() + "\"");
    form.open();
    trimview::app::ZipShellWindow window(form);
    window.show();
    // Pending events are handled before timing starts, so the time covers only the extraction.
    QApplication::processEvents();
    form.check("IDC_INCLUDEPATH", true);
    form.click("IDC_SELECTALL");
    const auto t0 = std::chrono::steady_clock::now();
    // The clock stops once window.sync() returns, after the click's work has finished and the
    // window is back.
    form.click("IDB_EXTRACTFILES");
    window.sync();
    const double s = seconds_since(t0);
    window.close();
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    const int entries = argc > 1 ? std::atoi(argv[1]) : 32767;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    const std::string program = argc > 3 ? argv[3] : "";
    // The time zone is read once at startup, before any form is built.
    platform::read_time_zone_once();
    char tmpl[] = "/tmp/trimview-extract-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const fs::path dir = tmpl;
    ::setenv("TRIMLY_USER_HIVE", (dir / "user.reg").c_str(), 1);
    ::setenv("TRIMLY_MACHINE_HIVE", (dir / "machine.reg").c_str(), 1);
    ::setenv("TRIMLY_TEMP", (dir / "tmp").c_str(), 1);
    // The window runs offscreen unless the caller has already chosen a Qt platform.
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const fs::path archive = dir / "big.zip";
    if (!make_archive(archive, entries)) {
        std::fprintf(stderr, "could not make the archive\n");
        return 1;
    }

    // The QApplication must exist before the Qt renderer and any window are made.
    QApplication app(argc, argv);
    // Every message box shown is recorded in box.shown. main treats any recorded message as a
    // failed round.
    platform::system::ScriptedMessageBox box;
    platform::system::RecordingShell shell;
    platform::system::ScriptedFileDialog files;
    platform::system::ScriptedFolderBrowser folders;
    platform::system::RecordingBusyPointer pointer;
    platform::forms::GLibLoop loop;
    platform::forms::qt::QtRenderer renderer(&loop);
    trimview::ViewerPorts ports{box, shell, files, folders, pointer, renderer, &loop};

    std::vector<double> theirs, ours, command;
    for (int r = 0; r < rounds; ++r) {
        // Each round and each tool extracts into its own fresh folder, named with the round
        // number.
        const fs::path a = dir / ("unzip" + std::to_string(r));
        theirs.push_back(time_program({"unzip", "-q", archive.string(), "-d", a.string()}));
        const fs::path b = dir / ("window" + std::to_string(r));
        ours.push_back(time_window(archive, b, ports));
        // The program run is measured only when a third argument names it. Its folder is checked
        // and removed within the same round.
        if (!program.empty()) {
            const fs::path c = dir / ("command" + std::to_string(r));
            command.push_back(
                time_program({program, "--extract-to", c.string(), archive.string()}));
            if (command.back() < 0 || files_below(c) != static_cast<std::size_t>(entries)) {
                std::fprintf(stderr, "trimview --extract-to did not write every entry\n");
                return 1;
            }
            fs::remove_all(c);
        }
        // A round fails if unzip failed, if either folder lacks an entry, or if the window showed
        // any message. The messages are then printed.
        if (theirs.back() < 0 || files_below(a) != static_cast<std::size_t>(entries) ||
            files_below(b) != static_cast<std::size_t>(entries) || !box.shown.empty()) {
            std::fprintf(stderr, "an extraction did not write every entry\n");
            for (const auto& m : box.shown) std::fprintf(stderr, "  %s\n", m.text.c_str());
            return 1;
        }
        // The folders are removed so later rounds do not start with the previous round's files.
        fs::remove_all(a);
        fs::remove_all(b);
    }
    std::printf("entries                 %d\n", entries);
    std::printf("unzip -q                %.3f s\n", median(theirs));
    std::printf("window Extract          %.3f s\n", median(ours));
    if (!command.empty())
        std::printf("trimview --extract-to   %.3f s  (%.2fx unzip)\n", median(command),
                    median(command) / median(theirs));
    fs::remove_all(dir);
    // The goal is a value of 1.5 or less.
    std::printf("extract / unzip: %.2f\n", median(ours) / median(theirs));
    return 0;
}
