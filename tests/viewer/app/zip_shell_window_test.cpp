// Trimview's real window (offscreen): an archive opened, sorted by a header click, rows
// selected with the mouse, extracted, files added with a password, an entry deleted
// after its question, and the preferences dialog's choices kept across a restart; the
// window resized and its size kept, files dropped onto it, entries opened while their
// program runs and their edits put back, a refused name skipped.
#include "viewer/app/zip_shell_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <cstdlib>

#include "platform/forms/glib_event_loop.h"
#include "platform/forms/qt/qt_renderer.h"
#include "tests/viewer/logic/viewer_fixture.h"
#include "viewer/app/qt_file_watch.h"

namespace viewer_testing {
namespace {

using trimview::app::ZipShellWindow;
namespace sys = platform::system;

// One QApplication serves the whole test process; it is made on first call and never deleted. argc
// and argv are static because QApplication keeps referring to them. The offscreen platform is
// chosen only when the caller has not set one, so the tests need no display.
QApplication& application() {
    static int argc = 1;
    static char name[] = "trimview_window_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return new QApplication(argc, argv);
    }();
    return *app;
}

// Looks a widget up by object name. When it is missing, this records a test failure naming it and
// returns null.
template <class W>
W* child(QWidget* window, const char* name) {
    W* w = window->findChild<W*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
}

class TrimviewWindow : public ViewerTest {
  protected:
    // application() comes first because widgets need a QApplication. The archive lists b.txt (300
    // bytes), a.txt (20) and docs/c.txt (4000) in that order, 4,320 bytes in all.
    void SetUp() override {
        application();
        ViewerTest::SetUp();
        make_archive(archive, {{"b.txt", std::string(300, 'b')},
                               {"a.txt", std::string(20, 'a'), "", true},
                               {"docs/c.txt", std::string(4000, 'c')}});
    }

    // qt_renderer keeps a pointer to glib, so glib must be declared before it: members are built
    // in declaration order.
    platform::forms::GLibLoop glib;
    platform::forms::qt::QtRenderer qt_renderer{&glib};

    // Joins the fixture's box, shell, files, folders and pointer with the Qt renderer and loop.
    // Tests copy the result and replace single members, such as the shell or the watcher.
    trimview::ViewerPorts qt_ports() {
        return trimview::ViewerPorts{box, shell, files, folders, pointer, qt_renderer, &glib};
    }

    struct Shown {
        std::unique_ptr<trimview::frmZipShell> form;
        std::unique_ptr<ZipShellWindow> window;
    };
    Shown show(const fs::path& path) { return show(path, qt_ports()); }
    // The archive path goes to the form in double quotes, as on a command line, and open() loads
    // it before the window is built over the form. form is declared before window in Shown, so the
    // window is destroyed first.
    Shown show(const fs::path& path, trimview::ViewerPorts ports) {
        Shown s;
        s.form = std::make_unique<trimview::frmZipShell>(ports, "\"" + path.string() + "\"");
        s.form->open();
        s.window = std::make_unique<ZipShellWindow>(*s.form);
        s.window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(s.window.get()));
        return s;
    }

    static QString cell(QTableView* t, int row, int column) {
        return t->model()->index(row, column).data().toString();
    }
    // Clicks the centre of the row's first cell inside the viewport, so selection goes through the
    // view's own mouse handling. Control as mods adds the row to the selection.
    static void click_row(QTableView* t, int row, Qt::KeyboardModifiers mods = {}) {
        QRect r = t->visualRect(t->model()->index(row, 0));
        QTest::mouseClick(t->viewport(), Qt::LeftButton, mods, r.center());
    }
    // The section's position is relative to the header's viewport. Adding half its size aims at
    // its centre, whatever the widths of the columns before it.
    static void click_header(QTableView* t, int column) {
        QHeaderView* h = t->horizontalHeader();
        QPoint p(h->sectionViewportPosition(column) + h->sectionSize(column) / 2, h->height() / 2);
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, p);
    }
    // A status bar's text lives in a child label named <bar>_text. A missing label gives an empty
    // QString.
    static QString status_text(QWidget* w, const char* bar) {
        auto* label = w->findChild<QLabel*>(QString(bar) + "_text");
        return label ? label->text() : QString();
    }
    // The row whose Name and Path cells are these.
    static int row_of(QTableView* t, const QString& name, const QString& path = {}) {
        for (int r = 0; r < t->model()->rowCount(); ++r)
            if (cell(t, r, 0) == name && cell(t, r, trimview::column::kPath) == path) return r;
        return -1;
    }
    // Lets the window's loop run until `done` answers true (what another process or the
    // file watcher does arrives in its own time).
    static bool events_until(const std::function<bool()>& done) {
        // Each try first processes Qt events for up to 20 ms, so the window's loop runs while
        // eventually polls.
        return testing_support::eventually([&] {
            QApplication::processEvents(QEventLoop::AllEvents, 20);
            return done();
        });
    }
    // Answers the next modal dialog of that name from inside its own loop.
    static void when_shown(const QString& name, std::function<void(QWidget*)> act) {
        // A modal dialog blocks in its own event loop, so the answer has to come from a timer
        // already running there. Every 20 ms it looks for a visible top-level widget with that
        // name, acts on the first one found, then stops and deletes itself, so it acts once. If
        // the dialog never appears, the timer keeps running.
        auto* timer = new QTimer;
        timer->setInterval(20);
        QObject::connect(timer, &QTimer::timeout, [timer, name, act] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (w->objectName() != name || !w->isVisible()) continue;
                timer->stop();
                timer->deleteLater();
                act(w);
                return;
            }
        });
        timer->start();
    }
    // Pictures are saved only when TRIMLY_SCREENSHOT_DIR names a folder.
    static void save_picture(QWidget* w, const char* name) {
        if (const char* dir = std::getenv("TRIMLY_SCREENSHOT_DIR"))
            w->grab().save(QString(dir) + "/" + name);
    }
};

TEST_F(TrimviewWindow, OpensSortsAndSelectsThroughTheWidgets) {
    auto s = show(archive);
    QTableView* table = s.window->list_view();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(s.window->windowTitle(), "Trimly Viewer - Archive.zip");
    ASSERT_EQ(table->model()->rowCount(), 3);
    // The list opens sorted by column 0 ascending, so a.txt precedes b.txt and c.txt.
    EXPECT_EQ(cell(table, 0, 0), "a.txt");
    EXPECT_TRUE(table->isColumnHidden(trimview::column::kIndex));
    EXPECT_EQ(table->horizontalHeader()->sortIndicatorSection(), 0);
    // 300 + 20 + 4000 = 4,320 bytes over the three entries.
    EXPECT_EQ(status_text(s.window.get(), "dstatocx2"), "3 Total Items, 4,320 Bytes Total");

    // The first click sorts by original size ascending: a.txt 20, b.txt 300, c.txt 4000. The
    // second click on the same header turns it to descending.
    click_header(table, trimview::column::kOriginal);
    EXPECT_EQ(cell(table, 0, 0), "a.txt");  // 20, 300, 4,000 bytes
    EXPECT_EQ(cell(table, 2, 0), "c.txt");
    click_header(table, trimview::column::kOriginal);
    EXPECT_EQ(cell(table, 0, 0), "c.txt");
    EXPECT_EQ(table->horizontalHeader()->sortIndicatorSection(), trimview::column::kOriginal);
    EXPECT_EQ(table->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);

    // With the list descending, rows 0 and 2 are c.txt and a.txt. Control-click adds row 2, giving
    // two rows, with which Extract is enabled and Execute disabled.
    click_row(table, 0);
    click_row(table, 2, Qt::ControlModifier);
    EXPECT_EQ(status_text(s.window.get(), "dstatocx1"), "2 Item(s) Selected");
    EXPECT_TRUE(child<QPushButton>(s.window.get(), "IDB_EXTRACTFILES")->isEnabled());
    EXPECT_FALSE(child<QPushButton>(s.window.get(), "IDB_EXECUTE")->isEnabled());

    // Only the two selected rows are written into out. c.txt lands directly in out, not below
    // docs/, and b.txt from the unselected middle row is absent.
    QTest::mouseClick(child<QPushButton>(s.window.get(), "IDB_EXTRACTFILES"), Qt::LeftButton);
    EXPECT_EQ(testing_support::read_file(out / "c.txt"), std::string(4000, 'c'));
    EXPECT_EQ(testing_support::read_file(out / "a.txt"), std::string(20, 'a'));
    EXPECT_FALSE(fs::exists(out / "b.txt"));

    // After selecting all three rows, the Select All button disables itself.
    QTest::mouseClick(child<QPushButton>(s.window.get(), "IDC_SELECTALL"), Qt::LeftButton);
    EXPECT_EQ(table->selectionModel()->selectedRows().size(), 3);
    EXPECT_FALSE(child<QPushButton>(s.window.get(), "IDC_SELECTALL")->isEnabled());
}

// A name padded with blanks cannot hide its real extension past the column's edge.
TEST_F(TrimviewWindow, APaddedNameShowsItsRealExtension) {
    // Sixty blanks sit between the visible name and the real extension. The cell shows them as a
    // bracketed count, and middle elision keeps the end visible when the text is still too wide.
    const std::string padded = "invoice.pdf" + std::string(60, ' ') + ".desktop";
    make_archive(archive, {{padded, "[Desktop Entry]\n"}});
    auto s = show(archive);
    QTableView* table = s.window->list_view();
    ASSERT_EQ(table->model()->rowCount(), 1);
    EXPECT_EQ(cell(table, 0, 0), "invoice.pdf [60 blanks] .desktop");
    EXPECT_EQ(table->textElideMode(), Qt::ElideMiddle);
    // The entry is still the one of that name.
    EXPECT_EQ(list(*s.form).rows[0][0], padded);
}

TEST_F(TrimviewWindow, AddsWithAPasswordAndDeletesAfterTheQuestion) {
    fs::create_directories(env / "in");
    testing_support::write_file(env / "in" / "new.txt", "brand new");
    // The scripted file dialog returns this file as the pick when Add asks which files to add.
    files = sys::ScriptedFileDialog({{(env / "in" / "new.txt").string()}});
    auto s = show(archive);
    QTest::mouseClick(child<QCheckBox>(s.window.get(), "IDC_ENCRYPT"), Qt::LeftButton);
    auto* password = child<QLineEdit>(s.window.get(), "IDC_ENCRYPTCODE");
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    QTest::keyClicks(password, "pass word");
    QTest::mouseClick(child<QPushButton>(s.window.get(), "IDB_ADDFILES"), Qt::LeftButton);
    QTableView* table = s.window->list_view();
    // The three original entries plus new.txt.
    ASSERT_EQ(table->model()->rowCount(), 4);
    EXPECT_EQ(content_of(archive, "new.txt", "pass word"), "brand new");
    expect_other_tools_accept(archive, "pass word");

    // Queues Yes as the answer to the next question shown through box.
    answers({sys::vbYes});
    click_row(table, 0);  // the first row after a listing in archive order: b.txt
    const QString first = cell(table, 0, 0);
    // The Delete key does what the Delete button does.
    QTest::keyClick(table, Qt::Key_Delete);
    // Exactly one question is asked, and it names the row that was first before the key press.
    ASSERT_EQ(box.shown.size(), 1u);
    EXPECT_EQ(box.shown[0].text, "Delete '" + first.toStdString() + "'?");
    EXPECT_EQ(table->model()->rowCount(), 3);
    EXPECT_EQ(names_in(archive).size(), 3u);
    expect_other_tools_accept(archive, "pass word");
}

// The inner block destroys the window and form before the second show, so the second form reads
// what the first one saved.
TEST_F(TrimviewWindow, PreferencesChosenInTheDialogSurviveARestart) {
    {
        auto s = show(archive);
        // The 50 ms single shot fires inside the preferences dialog's modal loop, which the click
        // on cmdPreferences below starts.
        QTimer::singleShot(50, [] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (w->objectName() != "frmPreferences" || !w->isVisible()) continue;

                // On the box itself: a wide check box takes clicks only near its text.
                auto* grid = w->findChild<QCheckBox*>("IDC_CHECK4");
                QTest::mouseClick(grid, Qt::LeftButton, {}, QPoint(8, grid->height() / 2));
                QTest::mouseClick(w->findChild<QPushButton*>("IDOK"), Qt::LeftButton);
            }
        });
        QTest::mouseClick(child<QPushButton>(s.window.get(), "cmdPreferences"), Qt::LeftButton);
        // OK with the grid box checked sets Gridlines to 1 in the form's state, and the table
        // draws its grid.
        EXPECT_EQ(s.form->state().Gridlines, 1);
        EXPECT_TRUE(s.window->list_view()->showGrid());
        // Closing the window ends the form, as finished() shows, and hides the window.
        s.window->close();
        EXPECT_TRUE(s.form->finished());
        EXPECT_FALSE(s.window->isVisible());
    }
    auto again = show(archive);
    EXPECT_EQ(again.form->state().Gridlines, 1);
    EXPECT_TRUE(again.window->list_view()->showGrid());
    if (const char* dir = std::getenv("TRIMLY_SCREENSHOT_DIR"))
        again.window->grab().save(QString(dir) + "/trimview.png");
}

TEST_F(TrimviewWindow, TheAboutBoxShowsTheProgramsIconAndItsLinkOpensTheVendorsPage) {
    // Setting the application icon first gives the About box's picIcon a pixmap to show.
    QApplication::setWindowIcon(QIcon(QString::fromStdString(sys::data_folder() + "/Trimly.ico")));
    auto s = show(archive);
    bool looked = false;
    when_shown("frmAbout", [&](QWidget* about) {
        auto* icon = about->findChild<QLabel*>("picIcon");
        EXPECT_FALSE(icon->pixmap().isNull());
        auto* link = about->findChild<QLabel*>("lblTernHill");
        EXPECT_TRUE(link->text().startsWith("<a href="));
        // Emitting linkActivated stands for a click on the link. The window then asks the shell to
        // open it, recorded as a request starting with "url ".
        emit link->linkActivated("#");
        looked = true;
        QTest::mouseClick(about->findChild<QPushButton*>("cmdOK"), Qt::LeftButton);
    });
    QTest::mouseClick(child<QPushButton>(s.window.get(), "cmdAbout"), Qt::LeftButton);
    EXPECT_TRUE(looked);
    ASSERT_EQ(shell.requests.size(), 1u);
    // rfind with position 0 only matches at the start, so this checks the prefix.
    EXPECT_EQ(shell.requests[0].rfind("url ", 0), 0u) << shell.requests[0];
}

TEST_F(TrimviewWindow, StartsWithTheKeyboardInTheListWhereEnterOpensTheSelectedEntry) {
    auto s = show(archive);
    QTableView* table = s.window->list_view();
    // Focus reaches the table through the event loop after the window shows, hence events_until.
    EXPECT_TRUE(events_until([&] { return table->hasFocus(); }));
    QTest::keyClick(table, Qt::Key_Return);  // the first row, selected at start
    ASSERT_EQ(shell.requests.size(), 1u);
    // Enter opens a.txt, the row selected at start, from the form's copy folder.
    EXPECT_EQ(shell.requests[0], "file " + s.form->copy_folder() + "/a.txt");
}

TEST_F(TrimviewWindow, AResizedWindowGrowsItsListAndReopensAtThatSize) {
    QSize list_before, list_after;
    {
        auto s = show(archive);
        QTableView* table = s.window->list_view();
        list_before = table->size();
        auto* quit = child<QPushButton>(s.window.get(), "cmdClose");
        const QPoint quit_before = quit->pos();
        s.window->resize(trimview::kWindowWidth + 240, trimview::kWindowHeight + 188);
        QApplication::processEvents();
        list_after = table->size();
        // The list grows by exactly what the window grew in both directions, and the Close button
        // moves by the same amount, keeping its distance to the bottom right.
        EXPECT_EQ(list_after, list_before + QSize(240, 188));
        EXPECT_EQ(quit->pos(), quit_before + QPoint(240, 188));
        // Smaller than the controls are placed for it does not get.
        s.window->resize(200, 100);
        QApplication::processEvents();
        // A request for 200×100 is held at no less than kWindowWidth wide.
        EXPECT_GE(s.window->width(), trimview::kWindowWidth);
        s.window->resize(trimview::kWindowWidth + 240, trimview::kWindowHeight + 188);
        QApplication::processEvents();
        save_picture(s.window.get(), "trimview-resized.png");
        s.window->close();
        EXPECT_TRUE(s.form->finished());
    }
    auto again = show(archive);
    // The second window opens at the size the first one had when it closed, and its list has the
    // grown size.
    EXPECT_EQ(again.window->size(),
              QSize(trimview::kWindowWidth + 240, trimview::kWindowHeight + 188));
    EXPECT_EQ(again.window->list_view()->size(), list_after);
}

TEST_F(TrimviewWindow, FilesAndFoldersDroppedOnTheWindowAreAdded) {
    fs::create_directories(env / "in" / "pics");
    testing_support::write_file(env / "in" / "dropped.txt", "dropped");
    testing_support::write_file(env / "in" / "pics" / "one.png", "not really a picture");
    auto s = show(archive);
    QMimeData data;
    data.setUrls(
        {QUrl::fromLocalFile(QString::fromStdString((env / "in" / "dropped.txt").string())),
         QUrl::fromLocalFile(QString::fromStdString((env / "in" / "pics").string()))});
    const QPoint at = s.window->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(s.window.get(), &enter);
    // The drag must be accepted on entering, or the drop that follows is not delivered.
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(s.window.get(), &drop);
    EXPECT_EQ(content_of(archive, "dropped.txt"), "dropped");
    EXPECT_EQ(content_of(archive, "pics/one.png"), "not really a picture");
    // Three existing entries plus dropped.txt and pics/one.png make 5 rows.
    EXPECT_EQ(s.window->list_view()->model()->rowCount(), 5);
    expect_other_tools_accept(archive);
}

TEST_F(TrimviewWindow, StaysResponsiveWhileAnOpenedEntrysProgramRuns) {
    // A stand-in for the desktop's opener that runs until the test lets it end.
    const fs::path bin = env / "bin";
    fs::create_directories(bin);
    // The script writes its first argument to started, waits up to 1200 × 0.05 s (about 60
    // seconds) for release to appear, then touches ended.
    testing_support::write_file(
        bin / "xdg-open",
        "#!/bin/sh\n"
        "echo \"$1\" > \"$(dirname \"$0\")/started\"\n"
        "i=0; while [ ! -e \"$(dirname \"$0\")/release\" ] && [ $i -lt 1200 ]; "
        "do sleep 0.05; i=$((i+1)); done\n"
        "touch \"$(dirname \"$0\")/ended\"\n");
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    // Putting bin first in PATH makes a lookup of xdg-open find this script.
    testing_support::ScopedEnv path("PATH", bin.string() + ":" + std::getenv("PATH"));
    auto desktop = sys::make_desktop_shell();
    auto p = qt_ports();
    // A copy of the Qt ports with the real desktop shell in place of the fixture's shell.
    trimview::ViewerPorts ports{p.box, *desktop, p.files, p.folders, p.pointer, p.renderer, p.loop};
    auto s = show(archive, ports);
    QTableView* table = s.window->list_view();
    // Picks c.txt in docs/, the entry whose copy path the script records.
    click_row(table, row_of(table, "c.txt", "docs/"));
    QTest::mouseClick(child<QPushButton>(s.window.get(), "IDB_EXECUTE"), Qt::LeftButton);
    ASSERT_TRUE(testing_support::eventually([&] { return fs::exists(bin / "started"); }));
    // The program is still running, and the window answers the person.
    EXPECT_FALSE(fs::exists(bin / "ended"));
    QTest::mouseClick(child<QPushButton>(s.window.get(), "IDC_SELECTALL"), Qt::LeftButton);
    EXPECT_EQ(status_text(s.window.get(), "dstatocx1"), "3 Item(s) Selected");
    EXPECT_FALSE(fs::exists(bin / "ended"));
    EXPECT_TRUE(box.shown.empty());  // no "no program associated" question either
    testing_support::write_file(bin / "release", "");
    EXPECT_TRUE(testing_support::eventually([&] { return fs::exists(bin / "ended"); }));
    // The opener received the path of the copy under the form's copy folder, followed by echo's
    // newline.
    EXPECT_EQ(testing_support::read_file(bin / "started"), s.form->copy_folder() + "/docs/c.txt\n");
}

TEST_F(TrimviewWindow, TwoSameNamedEntriesInTwoFoldersAreBothEditedAndPutBack) {
    make_archive(archive, {{"site/index.html", "<p>site</p>"},
                           {"docs/index.html", "<p>docs</p>"},
                           {"a.txt", "alpha"}});
    // The watcher reports changes to opened copies through the Qt event loop.
    trimview::app::QtFileWatch watcher;
    auto ports = qt_ports();
    ports.watcher = &watcher;
    auto s = show(archive, ports);
    QTableView* table = s.window->list_view();
    for (const char* folder : {"site/", "docs/"}) {
        click_row(table, row_of(table, "index.html", folder));
        QTest::mouseClick(child<QPushButton>(s.window.get(), "IDB_EXECUTE"), Qt::LeftButton);
    }
    ASSERT_EQ(shell.requests.size(), 2u);
    // substr(5) drops the "file " prefix of each shell request, leaving the copy's path.
    const std::string site = shell.requests[0].substr(5), docs = shell.requests[1].substr(5);
    EXPECT_NE(site, docs);
    // The first edit is noticed while the window is open, and goes back at once.
    answers({sys::vbYes});
    // Writing the copy changes it in place. events_until lets the watcher's event arrive and the
    // question appear while the window stays open.
    testing_support::write_file(site, "<p>site, edited</p>");
    ASSERT_TRUE(events_until([&] { return !box.shown.empty(); }));
    EXPECT_EQ(box.shown[0].text, "'" + site + "'\nhas been changed. Update zip with changed file?");
    EXPECT_EQ(content_of(archive, "site/index.html"), "<p>site, edited</p>");
    // The second, saved as editors do (a new file renamed over the copy), is noticed
    // too; declined then, it is offered again at close.
    answers({sys::vbNo, sys::vbYes});
    testing_support::write_file(docs + ".new", "<p>docs, edited</p>");
    // The rename replaces the copy with a new file, as editors save; the watch still reports it.
    fs::rename(docs + ".new", docs);
    ASSERT_TRUE(events_until([&] { return !box.shown.empty(); }));
    // The No leaves the archive entry unchanged; the queued Yes answers the question asked again
    // at close.
    EXPECT_EQ(content_of(archive, "docs/index.html"), "<p>docs</p>");
    s.window->close();
    EXPECT_TRUE(s.form->finished());
    ASSERT_EQ(box.shown.size(), 2u);
    EXPECT_EQ(content_of(archive, "site/index.html"), "<p>site, edited</p>");
    EXPECT_EQ(content_of(archive, "docs/index.html"), "<p>docs, edited</p>");
    expect_other_tools_accept(archive);
}

TEST_F(TrimviewWindow, AnEditPutBackIntoAZipPArchiveOpensWithUnzipP) {
    using testing_support::run_command;
    using testing_support::shell_quote;
    fs::create_directories(env / "src");
    testing_support::write_file(env / "src" / "note.txt", "the original note");
    fs::remove(archive);
    // zip -P applies zip's traditional password encryption, which the window must read and write
    // back compatibly.
    auto made = run_command("cd " + shell_quote(env / "src") + " && zip -q -P 'pa ss' " +
                            shell_quote(archive) + " note.txt");
    ASSERT_EQ(made.status, 0) << made.output;
    auto s = show(archive);
    QTableView* table = s.window->list_view();
    EXPECT_FALSE(table->model()->index(0, 0).data(Qt::DecorationRole).isNull());  // the lock
    // The password is asked for when the encrypted entry is met.
    when_shown("frmPassword", [](QWidget* dialog) {
        auto* code = dialog->findChild<QLineEdit*>("txtPassword");
        QTest::keyClicks(code, "pa ss");
        EXPECT_EQ(code->echoMode(), QLineEdit::Password);
        save_picture(dialog, "trimview-password.png");
        QTest::mouseClick(dialog->findChild<QPushButton*>("cmdOK"), Qt::LeftButton);
    });
    click_row(table, 0);
    QTest::mouseClick(child<QPushButton>(s.window.get(), "IDB_EXECUTE"), Qt::LeftButton);
    ASSERT_EQ(shell.requests.size(), 1u);
    // The path of the decrypted copy, without the "file " prefix.
    const std::string copy = shell.requests[0].substr(5);
    EXPECT_EQ(testing_support::read_file(copy), "the original note");
    testing_support::write_file(copy, "the edited note");
    answers({sys::vbYes});
    s.window->close();
    ASSERT_EQ(box.shown.size(), 1u);
    // unzip -p prints the entry to standard output, so the output is exactly the file's contents.
    auto read = run_command("unzip -p -P 'pa ss' " + shell_quote(archive) + " note.txt");
    EXPECT_EQ(read.status, 0);
    EXPECT_EQ(read.output, "the edited note");
}

TEST_F(TrimviewWindow, ARefusedNameIsSkippedWhileTheRestIsWritten) {
    make_archive(archive,
                 {{"first.txt", "first"}, {"../../evil.txt", "evil"}, {"docs/last.txt", "last"}});
    auto s = show(archive);
    auto* paths = child<QCheckBox>(s.window.get(), "IDC_INCLUDEPATH");
    // Clicking near the left edge hits the box itself. With paths included, docs/last.txt is
    // written below a docs folder.
    QTest::mouseClick(paths, Qt::LeftButton, {}, QPoint(8, paths->height() / 2));
    ASSERT_TRUE(paths->isChecked());
    QTest::mouseClick(child<QPushButton>(s.window.get(), "IDC_SELECTALL"), Qt::LeftButton);
    QTest::mouseClick(child<QPushButton>(s.window.get(), "IDB_EXTRACTFILES"), Qt::LeftButton);
    EXPECT_EQ(testing_support::read_file(out / "first.txt"), "first");
    EXPECT_EQ(testing_support::read_file(out / "docs" / "last.txt"), "last");
    // Nothing is written in env or two levels above out, where ../../evil.txt would point.
    EXPECT_FALSE(fs::exists(env / "evil.txt"));
    EXPECT_FALSE(fs::exists(out.parent_path().parent_path() / "evil.txt"));
    // One error names the refused entry, while first.txt and docs/last.txt are still extracted.
    ASSERT_EQ(box.shown.size(), 1u);
    EXPECT_EQ(box.shown[0].text,
              "UNZIP error: Item name would leave the extract-to folder, not extracted\n"
              "'../../evil.txt'");
}

}  // namespace
}  // namespace viewer_testing
