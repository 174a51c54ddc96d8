// Forms in real Qt widgets (offscreen): the exclude dialog driven with the mouse and
// keys, and each control kind's state in its widget.
#include "platform/forms/qt/qt_renderer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <cstdlib>

#include "addin/compression/frm_exclude.h"
#include "addin/core/settings.h"
#include "addin/ui/options_page.h"
#include "platform/forms/glib_event_loop.h"
#include "tests/support/testing.h"

using namespace platform::forms;
using platform::forms::qt::QtRenderer;
using testing_support::IsolatedEnvironment;

namespace {

// Looks up a named descendant of type W; a null window yields null. A miss records a failure
// naming the widget but still returns null, so callers follow with ASSERT before using it.
template <class W>
W* child(QWidget* window, const char* name) {
    W* w = window ? window->findChild<W*>(name) : nullptr;
    EXPECT_NE(w, nullptr) << name;
    return w;
}

// Clicks the centre of the row's first cell in the table's viewport, so the selection goes through
// Qt's own mouse handling as a person's click would.
void click_row(QTableWidget* table, int row) {
    const QRect cell = table->visualRect(table->model()->index(row, 0));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
}

// Texts of column 0 in the widget's row order, to compare with the form's model after sorts and
// deletions.
std::vector<std::string> column0(QTableWidget* table) {
    std::vector<std::string> out;
    for (int r = 0; r < table->rowCount(); ++r)
        out.push_back(table->item(r, 0)->text().toStdString());
    return out;
}

// Settings are written inside the IsolatedEnvironment, and messages go to the scripted box, whose
// shown list the test reads back.
TEST(QtForms, TheExcludeDialogThroughItsWidgets) {
    IsolatedEnvironment env;
    platform::system::ScriptedMessageBox box;
    platform::system::RecordingShell shell;
    trimly::frmExclude form(box, shell);
    QtRenderer renderer;
    renderer.show_modeless(form);
    QWidget* window = renderer.window_of(form);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), "Exclude Extensions");
    auto* add = child<QPushButton>(window, "cmdAdd");
    auto* del = child<QPushButton>(window, "cmdDelete");
    auto* ok = child<QPushButton>(window, "cmdOK");
    auto* text = child<QLineEdit>(window, "txtAdd");
    auto* list = child<QTableWidget>(window, "lstExclude");
    ASSERT_TRUE(add && del && ok && text && list);
    EXPECT_EQ(text->toolTip(), "Enter an exclude extension (3 characters maximum) and click Add");
    // Eight extensions to start with, in two columns; the checks below rely on .zip at row 0 and
    // .exe at row 1.
    EXPECT_EQ(list->rowCount(), 8);
    EXPECT_EQ(list->columnCount(), 2);

    // Typing four keys leaves three characters, so the widget enforces the box's three-character
    // limit that the tooltip states.
    QTest::keyClicks(text, "pdfx");  // the box takes three characters
    EXPECT_EQ(text->text(), "pdf");
    // Add appends the text with a leading dot as the ninth row (index 8).
    QTest::mouseClick(add, Qt::LeftButton);
    EXPECT_EQ(text->text(), "") << "Add empties the box";
    ASSERT_EQ(list->rowCount(), 9);
    EXPECT_EQ(list->item(8, 0)->text(), ".pdf");

    // Selecting the row with the mouse updates the model's list_index, which is what Delete acts
    // on.
    click_row(list, 1);  // .exe
    EXPECT_EQ(form["lstExclude"].list_index, 1);
    QTest::mouseClick(del, Qt::LeftButton);
    // Deleting .zip is refused with exactly one message. The final list is the first eight minus
    // .exe plus .pdf, with .zip still first.
    click_row(list, 0);  // .zip is kept, with a message
    QTest::mouseClick(del, Qt::LeftButton);
    ASSERT_EQ(box.shown.size(), 1u);
    EXPECT_EQ(box.shown[0].text, "Cannot delete .zip extension.");
    EXPECT_EQ(column0(list), (std::vector<std::string>{".zip", ".cab", ".gif", ".vcf", ".icf",
                                                       ".jpg", ".xnk", ".pdf"}));

    // A picture of it for the record, when asked for.
    if (const char* dir = std::getenv("TRIMLY_SCREENSHOT_DIR"))
        window->grab().save(QDir(dir).filePath("frmExclude.png"));

    // OK stores the list in row order, joined by colons, under ExcludeCompress, then unloads the
    // form and drops its window.
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_EQ(trimly::ReadUserSetting("ExcludeCompress").as_text(),
              ".zip:.cab:.gif:.vcf:.icf:.jpg:.xnk:.pdf");
    EXPECT_FALSE(form.is_loaded());
    EXPECT_EQ(renderer.window_of(form), nullptr) << "OK closed the window";
}

TEST(QtForms, TheOptionsPageThroughItsWidgets) {
    IsolatedEnvironment env;
    // PostItems starts at 0 for the user while MailItems is set for the machine. The machine value
    // is the fixed one that the page must show but keep out of reach.
    trimly::WriteUserSetting("PostItems", 0, trimly::REG_DWORD);
    trimly::WriteSetting(trimly::HKEY_LOCAL_MACHINE, trimly::kAddinKey, "MailItems", 1,
                         trimly::REG_DWORD);
    platform::system::ScriptedMessageBox box;
    trimly::frmOptionsPage page(box);
    QtRenderer renderer;
    renderer.show_modeless(page);
    QWidget* window = renderer.window_of(page);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), "Tern Hill Trimly");
    auto* mail = child<QCheckBox>(window, "chkMailItems");
    auto* post = child<QCheckBox>(window, "chkPostItems");
    auto* bytes = child<QLineEdit>(window, "txtZipBytes");
    auto* ok = child<QPushButton>(window, "cmdOK");
    ASSERT_TRUE(mail && post && bytes && ok);
    // The administrator's value shows, ticked and out of reach.
    EXPECT_TRUE(mail->isChecked());
    EXPECT_FALSE(mail->isEnabled());
    EXPECT_TRUE(child<QWidget>(window, "lblFixed")->isVisible());

    // Clicking at x = 8 in the vertical middle hits the check indicator rather than the label
    // text.
    QTest::mouseClick(post, Qt::LeftButton, {}, QPoint(8, post->height() / 2));  // the box
    bytes->clear();
    QTest::keyClicks(bytes, "2048");
    if (const char* dir = std::getenv("TRIMLY_SCREENSHOT_DIR"))
        window->grab().save(QDir(dir).filePath("frmOptionsPage.png"));
    // Typing into the boxes stores nothing; settings are written only when OK applies the page.
    EXPECT_TRUE(trimly::ReadUserSetting("ZipBytes").is_empty()) << "nothing before OK";

    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_TRUE(page.applied());
    // ZipBytes is stored as the number 2048, not as the typed text.
    EXPECT_EQ(trimly::ReadUserSetting("PostItems"), platform::Variant(1));
    EXPECT_EQ(trimly::ReadUserSetting("ZipBytes"), platform::Variant(2048));
    EXPECT_TRUE(trimly::ReadUserSetting("MailItems").is_empty()) << "fixed values stay unwritten";
}

// A dialog with one control of each kind the options and manage dialogs use.
class KindsForm : public Form {
  public:
    // Names of the handlers in the order they ran, for the tests to compare.
    std::vector<std::string> events;
    KindsForm() : Form("frmKinds", "Kinds") {
        auto& subject = add("txtSubject", Kind::TextBox);
        subject.read_only = true;
        subject.multi_line = true;
        subject.text = "Quarterly figures\nsecond line";
        auto& chk = add("chkPassword", Kind::CheckBox, "Use Passw&ord");
        chk.tool_tip = "Use Password";
        // Enables the password box from the check box's value, so the widget's enabled state has
        // to follow a change made inside a handler.
        chk.click = [this] {
            (*this)["txtPassword"].enabled = (*this)["chkPassword"].value.as_bool();
        };
        auto& pw = add("txtPassword", Kind::TextBox);
        pw.password_char = "*";
        pw.max_length = 65;
        pw.enabled = false;
        auto& bar = add("ProgressBar1", Kind::ProgressBar);
        bar.max = 40;
        bar.value = 10;
        auto& ok = add("OKButton", Kind::Button, "OK");
        ok.default_button = true;
        ok.click = [this] { events.push_back("ok"); };
        auto& cancel = add("CancelButton", Kind::Button, "Cancel");
        cancel.cancel_button = true;
        // Cancel hides the form instead of unloading it, so the same form can be shown again.
        cancel.click = [this] {
            events.push_back("cancel");
            hide();
        };
        add("cmdHelp", Kind::Button, "&Help").visible = false;
    }

  protected:
    // The window's close box lands here, recording the event and hiding the form as Cancel does.
    void close_box_clicked() override {
        events.push_back("close box");
        hide();
    }
};

TEST(QtForms, ControlStatesReachTheirWidgetsAndThePersonsActionsComeBack) {
    KindsForm form;
    QtRenderer renderer;
    renderer.show_modeless(form);
    QWidget* window = renderer.window_of(form);
    ASSERT_NE(window, nullptr);
    auto* subject = child<QPlainTextEdit>(window, "txtSubject");
    auto* chk = child<QCheckBox>(window, "chkPassword");
    auto* pw = child<QLineEdit>(window, "txtPassword");
    auto* bar = child<QProgressBar>(window, "ProgressBar1");
    auto* ok = child<QPushButton>(window, "OKButton");
    auto* help = child<QPushButton>(window, "cmdHelp");
    ASSERT_TRUE(subject && chk && pw && bar && ok && help);

    EXPECT_TRUE(subject->isReadOnly());
    EXPECT_EQ(subject->toPlainText(), "Quarterly figures\nsecond line");
    EXPECT_EQ(chk->text(), "Use Passw&ord") << "the access key stays";
    EXPECT_EQ(chk->toolTip(), "Use Password");
    EXPECT_FALSE(pw->isEnabled());
    EXPECT_EQ(bar->maximum(), 40);
    EXPECT_EQ(bar->value(), 10);
    EXPECT_TRUE(ok->isDefault());
    EXPECT_TRUE(help->isHidden());

    // This is the same indicator click as on the options page. No refresh call follows, so the
    // next check shows that the handler's change reached the widget by itself.
    QTest::mouseClick(chk, Qt::LeftButton, {}, QPoint(8, chk->height() / 2));  // the box
    EXPECT_TRUE(pw->isEnabled()) << "the handler's change reached the widget";
    // The nine typed characters reach the model as plain text, while the widget's echo mode and
    // display show nine asterisks.
    QTest::keyClicks(pw, "Geheim-42");
    EXPECT_EQ(form["txtPassword"].text, "Geheim-42");
    EXPECT_EQ(pw->echoMode(), QLineEdit::Password);
    EXPECT_EQ(pw->displayText(), QString(9, '*')) << "the window shows the mask only";

    // A change the model makes by itself shows within the refresh interval.
    form["ProgressBar1"].value = 30;
    // refresh() brings the bar from 10 to 30 at once, without waiting for the interval.
    form.refresh();
    EXPECT_EQ(bar->value(), 30);

    // Escape triggers the button marked cancel_button, so only "cancel" is recorded and the form
    // ends up hidden but still loaded.
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_EQ(form.events, (std::vector<std::string>{"cancel"}));
    EXPECT_TRUE(form.is_loaded());
    EXPECT_FALSE(form.is_open());
    // Showing the hidden form again gives it a new window, and closing that window calls
    // close_box_clicked.
    renderer.show_modeless(form);
    window = renderer.window_of(form);
    ASSERT_NE(window, nullptr);
    window->close();  // the close box
    EXPECT_EQ(form.events.back(), "close box");
    EXPECT_FALSE(form.is_open());
}

TEST(QtForms, AModalShowingWaitsForThePerson) {
    KindsForm form;
    QtRenderer renderer;
    // The single-shot timer fires 50 ms into show_modal's wait. OK only records its event, so the
    // dialog stays up until Cancel hides it and show_modal returns.
    QTimer::singleShot(50, [&] {
        QWidget* window = renderer.window_of(form);
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(window->isModal());
        QTest::mouseClick(window->findChild<QPushButton*>("OKButton"), Qt::LeftButton);
        QTest::mouseClick(window->findChild<QPushButton*>("CancelButton"), Qt::LeftButton);
    });
    renderer.show_modal(form);
    EXPECT_EQ(form.events, (std::vector<std::string>{"ok", "cancel"}));
    // The form's modal flag is cleared once the modal showing ends.
    EXPECT_FALSE(form.modal);
}

TEST(QtForms, AHeaderClickSortsTheListViewAndShowsTheGlyph) {
    Form form("frmList", "List");
    auto& icons = form.add("imgColumnIcons", Kind::ImageList);
    icons.images = {{kGlyphSortAscending, "", "^"}, {kGlyphSortDescending, "", "v"}};
    auto& lv = form.add("ListView1", Kind::ListView);
    lv.columns = {{"Name"}, {"Size", -1, Align::Right}, {"Index", 0}};
    lv.multi_select = true;
    lv.grid_lines = true;
    lv.image_list = "imgColumnIcons";
    lv.add_row({"b.txt", "2", "0"});
    lv.add_row({"a.txt", "10", "1"});
    lv.add_row({"c.txt", "1", "2"});
    // Starting at Descending means the first header click flips the order to Ascending.
    SortOrder order = SortOrder::Descending;
    lv.column_click = [&](int column) {
        auto& l = form["ListView1"];
        order = order == SortOrder::Ascending ? SortOrder::Descending : SortOrder::Ascending;
        l.sort_by_text(column, order);
        for (auto& c : l.columns) c.image = 0;
        // Image 1 marks ascending and image 2 descending; the header's sort indicator checked
        // after the click shows which one the renderer applied.
        l.columns[static_cast<size_t>(column)].image = order == SortOrder::Ascending ? 1 : 2;
    };
    QtRenderer renderer;
    renderer.show_modeless(form);
    auto* table = child<QTableWidget>(renderer.window_of(form), "ListView1");
    ASSERT_NE(table, nullptr);
    // Grid lines, the Index column of width 0 and multi_select map to showGrid, a hidden column
    // and extended selection.
    EXPECT_TRUE(table->showGrid());
    EXPECT_TRUE(table->isColumnHidden(2));
    EXPECT_EQ(table->selectionMode(), QAbstractItemView::ExtendedSelection);

    QHeaderView* header = table->horizontalHeader();
    // The click lands 5 pixels inside section 0 of the header viewport, which is the Name column.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(0) + 5, header->height() / 2));
    EXPECT_EQ(column0(table), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
    EXPECT_TRUE(header->isSortIndicatorShown());
    EXPECT_EQ(header->sortIndicatorSection(), 0);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);

    // several rows with Ctrl, as the person selects them
    click_row(table, 0);
    const QRect third = table->visualRect(table->model()->index(2, 0));
    // Control keeps row 0 selected while adding row 2, and the model reports both rows.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::ControlModifier, third.center());
    EXPECT_EQ(form["ListView1"].selected_rows(), (std::vector<int>{0, 2}));
}

TEST(QtForms, WindowEventsRunInTheHostsLoop) {
    // Qt's dispatcher runs on GLib's main context: a long run that lets messages run
    // through the host's loop sees a click on a real button.
    platform::forms::GLibLoop loop;
    // The renderer is built on the host loop, so the form's timer and the button's events run only
    // as loop.do_events() runs them.
    Form form("frmCompress", "Compress Attachments");
    bool cancel_requested = false;
    auto& cancel = form.add("cmdCancel", Kind::Button, "Cancel");
    cancel.click = [&] { cancel_requested = true; };
    auto& timer = form.add("Timer1", Kind::Timer);
    timer.interval = 50;
    int ticks = 0;
    timer.timer = [&] { ++ticks; };
    QtRenderer renderer(&loop);
    renderer.show_modeless(form);
    auto* button = child<QPushButton>(renderer.window_of(form), "cmdCancel");
    ASSERT_NE(button, nullptr);
    // The click is scheduled 150 ms in through Qt's timer, which can fire only while the loop is
    // being run.
    QTimer::singleShot(150, [button] { QTest::mouseClick(button, Qt::LeftButton); });
    int done = 0;
    // Each pass is 1 ms of work followed by one do_events(); the cap of 20000 ends the run if the
    // click is never seen.
    for (; done < 20000 && !cancel_requested; ++done) {
        QThread::msleep(1);
        loop.do_events();
    }
    EXPECT_TRUE(cancel_requested);
    EXPECT_LT(done, 20000);
    EXPECT_GE(ticks, 1) << "the form's timer ran in the same loop";
}

}  // namespace

// setenv's last argument 0 keeps a QT_QPA_PLATFORM that is already set, so a run under a real
// display can choose its own. The QApplication is created before any test builds a widget.
int main(int argc, char** argv) {
    // Offscreen unless a display was chosen (a screenshot under Xvfb uses xcb).
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
