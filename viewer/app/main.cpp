// Trimview: shows the zip archive named by its one argument (as the desktop passes it
// when the person opens an archive), or an empty window without one; with an action
// (--extract-here, --extract-to, --add-to) it does that without a window.
#include <QApplication>
#include <QIcon>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "platform/base/time_zone.h"
#include "platform/forms/glib_event_loop.h"
#include "platform/forms/qt/qt_dialogs.h"
#include "platform/forms/qt/qt_renderer.h"
#include "platform/system/system.h"
#include "viewer/app/qt_file_watch.h"
#include "viewer/app/zip_shell_window.h"
#include "viewer/logic/file_actions.h"
#include "viewer/logic/frm_zip_shell.h"

namespace {

// Answers --help and --version without a display; false for any other command line.
bool answered_on_terminal(int argc, char** argv) {
    // Only a lone argument can be --help or --version; the version text joins the three build-time
    // numbers, for example 1.4.2.
    if (argc != 2) return false;
    const std::string version = std::to_string(TRIMLY_VERSION_MAJOR) + "." +
                                std::to_string(TRIMLY_VERSION_MINOR) + "." +
                                std::to_string(TRIMLY_VERSION_REVISION);
    if (std::strcmp(argv[1], "--version") == 0) {
        std::cout << "trimview " << version << "\n";
        return true;
    }
    if (std::strcmp(argv[1], "--help") == 0) {
        std::cout << "Usage: trimview [ARCHIVE.zip]\n"
                     "       trimview --extract-here ARCHIVE.zip...\n"
                     "       trimview --extract-to FOLDER ARCHIVE.zip...\n"
                     "       trimview --add-to ARCHIVE.zip FILE...\n"
                     "Shows a zip archive: extract, open, add and delete its entries.\n"
                     "Without an archive the window opens empty (File, Open).\n"
                     "Help pages: "
                  << platform::system::data_folder() << "/help\n";
        return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        // Terminal answers come first, before anything that needs a display.
        if (answered_on_terminal(argc, argv)) return 0;
        platform::read_time_zone_once();
        // An action command line runs to its end here and returns its status without ever creating
        // QApplication; an empty result means the window is wanted.
        if (auto status = trimview::RunFileAction(std::vector<std::string>(argv + 1, argv + argc)))
            return *status;
        QApplication app(argc, argv);
        QApplication::setApplicationName("Trimly Viewer");
        // Ties the program's windows to the trimview desktop entry.
        QApplication::setDesktopFileName("trimview");
        // Our installed icon, else the desktop's zip icon, else the one beside the data.
        QApplication::setWindowIcon(QIcon::fromTheme(
            "trimly", QIcon::fromTheme("application-zip",
                                       QIcon(QString::fromStdString(
                                           platform::system::data_folder() + "/Trimly.ico")))));

        // The renderer and the ports share this loop; the loop is declared before the form, so it
        // outlives it.
        platform::forms::GLibLoop loop;
        platform::forms::qt::QtRenderer renderer(&loop);
        auto box = platform::forms::qt::make_qt_message_box();
        auto files = platform::forms::qt::make_qt_file_dialog();
        auto folders = platform::forms::qt::make_qt_folder_browser();
        auto pointer = platform::forms::qt::make_qt_busy_pointer();
        auto shell = platform::system::make_desktop_shell();
        trimview::app::QtFileWatch watcher;
        // The form reaches these objects through the ports. Because they are declared before the
        // form, they are destroyed after it.
        trimview::ViewerPorts ports{*box,     *shell,   *files, *folders,
                                    *pointer, renderer, &loop,  &watcher};

        const QStringList args = QApplication::arguments();
        // Only the first argument is taken as the archive. Without one, the form gets an empty
        // name and the window opens empty.
        const std::string archive = args.size() > 1 ? args[1].toStdString() : std::string();
        trimview::frmZipShell form(ports, archive);
        // The form is opened before the window is built around it.
        form.open();
        trimview::app::ZipShellWindow window(form);
        window.show();
        // Events run until the form is no longer open; the program then ends with status 0.
        loop.run_until([&] { return !form.is_open(); });
        return 0;
    } catch (const std::exception& e) {
        // Any standard exception, from an action or from the window, ends the program with its
        // message on standard error and status 1.
        std::cerr << "trimview: " << e.what() << "\n";
        return 1;
    }
}
