// Trimview's real window (offscreen): an archive opened, sorted by a header click, rows
// selected with the mouse, extracted, files added with a password, an entry deleted
// after its question, and the preferences dialog's choices kept across a restart.
#include "viewer/app/zip_shell_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <cstdlib>

#include "platform/forms/glib_event_loop.h"
#include "platform/forms/qt/qt_renderer.h"
#include "tests/viewer/logic/viewer_fixture.h"

namespace viewer_testing {
namespace {

using trimview::app::ZipShellWindow;
namespace sys = platform::system;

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

template <class W>
W* child(QWidget* window, const char* name) {
    W* w = window->findChild<W*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
}

class TrimviewWindow : public ViewerTest {
  protected:
    void SetUp() override {
        application();
        ViewerTest::SetUp();
        make_archive(archive, {{"b.txt", std::string(300, 'b')},
                               {"a.txt", std::string(20, 'a'), "", true},
                               {"docs/c.txt", std::string(4000, 'c')}});
    }

    platform::forms::GLibLoop glib;
    platform::forms::qt::QtRenderer qt_renderer{&glib};

    trimview::ViewerPorts qt_ports() {
        return trimview::ViewerPorts{box, shell, files, folders, pointer, qt_renderer, &glib};
    }

    struct Shown {
        std::unique_ptr<trimview::frmZipShell> form;
        std::unique_ptr<ZipShellWindow> window;
    };
    Shown show(const fs::path& path) {
        Shown s;
        s.form = std::make_unique<trimview::frmZipShell>(qt_ports(), "\"" + path.string() + "\"");
        s.form->open();
        s.window = std::make_unique<ZipShellWindow>(*s.form);
        s.window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(s.window.get()));
        return s;
    }

    static QString cell(QTableView* t, int row, int column) {
        return t->model()->index(row, column).data().toString();
    }
    static void click_row(QTableView* t, int row, Qt::KeyboardModifiers mods = {}) {
        QRect r = t->visualRect(t->model()->index(row, 0));
        QTest::mouseClick(t->viewport(), Qt::LeftButton, mods, r.center());
    }
    static void click_header(QTableView* t, int column) {
        QHeaderView* h = t->horizontalHeader();
        QPoint p(h->sectionViewportPosition(column) + h->sectionSize(column) / 2, h->height() / 2);
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, p);
    }
    static QString status_text(QWidget* w, const char* bar) {
        auto* label = w->findChild<QLabel*>(QString(bar) + "_text");
        return label ? label->text() : QString();
    }
};

TEST_F(TrimviewWindow, OpensSortsAndSelectsThroughTheWidgets) {
    auto s = show(archive);
    QTableView* table = s.window->list_view();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(s.window->windowTitle(), "Trimly Viewer - Archive.zip");
    ASSERT_EQ(table->model()->rowCount(), 3);
    EXPECT_EQ(cell(table, 0, 0), "a.txt");
    EXPECT_TRUE(table->isColumnHidden(trimview::column::kIndex));
    EXPECT_EQ(table->horizontalHeader()->sortIndicatorSection(), 0);
    EXPECT_EQ(status_text(s.window.get(), "dstatocx2"), "3 Total Items, 4,320 Bytes Total");

    click_header(table, trimview::column::kOriginal);
    EXPECT_EQ(cell(table, 0, 0), "a.txt");  // 20, 300, 4,000 bytes
    EXPECT_EQ(cell(table, 2, 0), "c.txt");
    click_header(table, trimview::column::kOriginal);
    EXPECT_EQ(cell(table, 0, 0), "c.txt");
    EXPECT_EQ(table->horizontalHeader()->sortIndicatorSection(), trimview::column::kOriginal);
    EXPECT_EQ(table->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);

    click_row(table, 0);
    click_row(table, 2, Qt::ControlModifier);
    EXPECT_EQ(status_text(s.window.get(), "dstatocx1"), "2 Item(s) Selected");
    EXPECT_TRUE(child<QPushButton>(s.window.get(), "IDB_EXTRACTFILES")->isEnabled());
    EXPECT_FALSE(child<QPushButton>(s.window.get(), "IDB_EXECUTE")->isEnabled());

    QTest::mouseClick(child<QPushButton>(s.window.get(), "IDB_EXTRACTFILES"), Qt::LeftButton);
    EXPECT_EQ(testing_support::read_file(out / "c.txt"), std::string(4000, 'c'));
    EXPECT_EQ(testing_support::read_file(out / "a.txt"), std::string(20, 'a'));
    EXPECT_FALSE(fs::exists(out / "b.txt"));

    QTest::mouseClick(child<QPushButton>(s.window.get(), "IDC_SELECTALL"), Qt::LeftButton);
    EXPECT_EQ(table->selectionModel()->selectedRows().size(), 3);
    EXPECT_FALSE(child<QPushButton>(s.window.get(), "IDC_SELECTALL")->isEnabled());
}

// A name padded with blanks cannot hide its real extension past the column's edge.
TEST_F(TrimviewWindow, APaddedNameShowsItsRealExtension) {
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
    files = sys::ScriptedFileDialog({{(env / "in" / "new.txt").string()}});
    auto s = show(archive);
    QTest::mouseClick(child<QCheckBox>(s.window.get(), "IDC_ENCRYPT"), Qt::LeftButton);
    auto* password = child<QLineEdit>(s.window.get(), "IDC_ENCRYPTCODE");
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    QTest::keyClicks(password, "pass word");
    QTest::mouseClick(child<QPushButton>(s.window.get(), "IDB_ADDFILES"), Qt::LeftButton);
    QTableView* table = s.window->list_view();
    ASSERT_EQ(table->model()->rowCount(), 4);
    EXPECT_EQ(content_of(archive, "new.txt", "pass word"), "brand new");
    expect_other_tools_accept(archive, "pass word");

    answers({sys::vbYes});
    click_row(table, 0);  // the first row after a listing in archive order: b.txt
    const QString first = cell(table, 0, 0);
    QTest::mouseClick(child<QPushButton>(s.window.get(), "IDB_DELETEFILES"), Qt::LeftButton);
    ASSERT_EQ(box.shown.size(), 1u);
    EXPECT_EQ(box.shown[0].text, "Delete '" + first.toStdString() + "'?");
    EXPECT_EQ(table->model()->rowCount(), 3);
    EXPECT_EQ(names_in(archive).size(), 3u);
    expect_other_tools_accept(archive, "pass word");
}

TEST_F(TrimviewWindow, PreferencesChosenInTheDialogSurviveARestart) {
    {
        auto s = show(archive);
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
        EXPECT_EQ(s.form->state().Gridlines, 1);
        EXPECT_TRUE(s.window->list_view()->showGrid());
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

}  // namespace
}  // namespace viewer_testing
