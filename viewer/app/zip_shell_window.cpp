/*
 * Shows a frmZipShell form as a resizable Qt window and keeps the two in step. build lets
 * FormWidgets create one widget per control and creates the list itself as a table over
 * EntryListModel. It records each widget's place, which lay_out then stretches to the window's
 * size. Everything the person does (clicks, keys, context menu, drops, drags out, selection
 * changes) goes through act, which runs it on the form and then calls sync. sync pushes the form's
 * state back into the widgets, and the syncing_ flag keeps the widgets' own change signals from
 * echoing back into the form.
 */
#include "viewer/app/zip_shell_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QTableView>
#include <QUrl>
#include <algorithm>
#include <iostream>
#include <set>
#include <vector>

#include "platform/forms/qt/qt_convert.h"
#include "viewer/app/entry_list_model.h"

namespace trimview::app {

using platform::forms::Control;
using platform::forms::Kind;
using platform::forms::qt::px;
using platform::forms::qt::q;
using platform::forms::qt::u8;

// build runs before the minimum size and the saved size are applied, so the geometries it records
// belong to the smallest window.
ZipShellWindow::ZipShellWindow(frmZipShell& form, QWidget* parent) : QDialog(parent), form_(&form) {
    setObjectName(q(form.name));
    // A main window the desktop may resize, minimize and maximize.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(true);
    setAcceptDrops(true);
    build();
    setMinimumSize(kWindowWidth, kWindowHeight);
    // The size the person left it at (the model read it from the settings).
    resize(std::max(px(form.width), kWindowWidth), std::max(px(form.height) - 30, kWindowHeight));
    // From here on the form can call refresh and form_gone on this window, and the destructor
    // undoes this registration.
    form.set_view(this);
    sync();
}

// form_gone sets form_ to null, so a window whose form has already gone does not call back into
// it.
ZipShellWindow::~ZipShellWindow() {
    if (form_) form_->set_view(nullptr);
}

void ZipShellWindow::refresh() {
    sync();
    repaint();
}

void ZipShellWindow::form_gone() {
    form_ = nullptr;
    widgets_->forget_form();
    hide();
}

// The close is always refused at first; the window hides only when close_box left the form closed
// or the form is gone.
void ZipShellWindow::closeEvent(QCloseEvent* e) {
    e->ignore();  // the model decides: opened entries may still be offered back
    act([this] { form_->close_box(); });
    if (!form_ || !form_->is_open()) hide();
}

void ZipShellWindow::reject() {
    // Escape does not close the main window; it has no cancel button.
}

void ZipShellWindow::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // The keyboard starts in the list: arrows move, Enter opens, Delete deletes.
    if (table_) table_->setFocus(Qt::ActiveWindowFocusReason);
}

void ZipShellWindow::resizeEvent(QResizeEvent* e) {
    QDialog::resizeEvent(e);
    lay_out();
    if (!form_) return;
    // The model keeps the size, and the settings keep it when the window closes.
    form_->width = width() * platform::forms::kTwipsPerPixel;
    // The 30 pixels added here are taken off again in the constructor, so a size saved by one run
    // opens at the same size in the next.
    form_->height = (height() + 30) * platform::forms::kTwipsPerPixel;
}

void ZipShellWindow::lay_out() {
    if (!widgets_) return;
    // The growth beyond the smallest window: a window 100 pixels wider than kWindowWidth widens
    // the list and the two status bars by 100 and moves the right-edge buttons 100 pixels right.
    const int dx = std::max(width() - kWindowWidth, 0);
    const int dy = std::max(height() - kWindowHeight, 0);
    const QRect list = placed_.count("ListView1") ? placed_.at("ListView1") : QRect();
    // The buttons that keep to the window's right edge.
    static const std::set<std::string> kRight = {
        "cmdPreferences", "IDB_EXTRACTFILES", "IDB_ADDFILES", "IDB_DELETEFILES",
        "IDB_HELP",       "cmdAbout",         "cmdClose",     "IDC_CANCEL"};
    for (auto& [name, w] : widgets_->widgets()) {
        auto it = placed_.find(name);
        if (it == placed_.end()) continue;
        QRect r = it->second;
        if (name == "ListView1") {
            r.setSize(r.size() + QSize(dx, dy));
        } else {
            // Any control whose top lies at or below the list's bottom edge moves down with the
            // window's bottom.
            if (r.top() >= list.bottom()) r.translate(0, dy);
            if (name == "dstatocx1" || name == "dstatocx2")
                r.setWidth(r.width() + dx);
            else if (kRight.count(name))
                r.translate(dx, 0);
        }
        w->setGeometry(r);
    }
}

void ZipShellWindow::dragEnterEvent(QDragEnterEvent* e) {
    // A null source means the drag came from another application, so entries dragged out of this
    // window are never added straight back to the archive.
    if (e->mimeData()->hasUrls() && e->source() == nullptr) e->acceptProposedAction();
}

void ZipShellWindow::dragMoveEvent(QDragMoveEvent* e) {
    if (e->mimeData()->hasUrls() && e->source() == nullptr) e->acceptProposedAction();
}

void ZipShellWindow::dropEvent(QDropEvent* e) {
    std::vector<std::string> paths;
    for (const QUrl& url : e->mimeData()->urls())
        if (url.isLocalFile()) paths.push_back(u8(url.toLocalFile()));
    // Drops are ignored while a job runs or when none of the URLs is a local file.
    if (paths.empty() || !form_ || form_->job_running()) return;
    e->acceptProposedAction();
    act([&] { form_->AddPaths(paths); });
}

bool ZipShellWindow::eventFilter(QObject* watched, QEvent* e) {
    // Enter and Delete in the table are consumed so the table does not handle them itself; they
    // press the Open and Delete buttons instead.
    if (!table_ || !form_) return false;
    if (watched == table_ && e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            act([this] { form_->click("IDB_EXECUTE"); });
            return true;
        }
        if (key == Qt::Key_Delete) {
            act([this] { form_->click("IDB_DELETEFILES"); });
            return true;
        }
    }
    if (watched == table_->viewport()) {
        if (e->type() == QEvent::MouseButtonPress) {
            auto* m = static_cast<QMouseEvent*>(e);
            // A drag is armed only by a left press on a row that is already selected, so pressing
            // an unselected row still just selects it.
            drag_armed_ =
                m->button() == Qt::LeftButton &&
                table_->indexAt(m->position().toPoint()).isValid() &&
                table_->selectionModel()->isSelected(table_->indexAt(m->position().toPoint()));
            drag_from_ = m->position().toPoint();
        } else if (e->type() == QEvent::MouseButtonRelease) {
            drag_armed_ = false;
        } else if (e->type() == QEvent::MouseMove && drag_armed_) {
            auto* m = static_cast<QMouseEvent*>(e);
            // The move that reaches the platform's drag distance starts the drag and is swallowed,
            // so the table does not also stretch its selection.
            if ((m->position().toPoint() - drag_from_).manhattanLength() >=
                QApplication::startDragDistance()) {
                drag_armed_ = false;
                drag_entries_out();
                return true;
            }
        }
    }
    return false;
}

void ZipShellWindow::show_context_menu(const QPoint& at) {
    if (!form_ || form_->job_running()) return;
    QMenu menu(this);
    const struct {
        const char* text;
        const char* button;
    } items[] = {
        {"&Open", "IDB_EXECUTE"}, {"E&xtract", "IDB_EXTRACTFILES"}, {"&Delete", "IDB_DELETEFILES"}};
    for (const auto& item : items) {
        QAction* a = menu.addAction(QString::fromUtf8(item.text));
        const std::string button = item.button;
        // Each item is enabled exactly as its button is, so the menu offers only what the buttons
        // currently allow.
        a->setEnabled((*form_)[button].enabled);
        // The button name is copied into the lambda because the items array and the loop variable
        // end when this function returns.
        connect(a, &QAction::triggered, this,
                [this, button] { act([&] { form_->click(button); }); });
    }
    menu.exec(table_->viewport()->mapToGlobal(at));
}

void ZipShellWindow::drag_entries_out() {
    std::vector<std::string> files;
    // Extraction runs through act, so a failure is logged and the view resyncs; an empty result
    // means nothing is dragged.
    act([&] { files = form_->ExtractForDrag(); });
    if (files.empty()) return;
    QList<QUrl> urls;
    for (const auto& f : files) urls.push_back(QUrl::fromLocalFile(q(f)));
    auto* dragged = new QMimeData;  // the drag owns it
    dragged->setUrls(urls);
    QDrag drag(this);
    drag.setMimeData(dragged);
    // exec blocks until the drop is made or the drag is cancelled, which is why the drag object
    // can live on the stack.
    drag.exec(Qt::CopyAction);
}

void ZipShellWindow::act(const std::function<void()>& action) {
    // Calls made while sync updates the widgets are dropped, because they are the widgets' echoes
    // of the model's own state and not the person's actions.
    if (!form_ || syncing_) return;
    ++busy_;
    try {
        action();
    } catch (const std::exception& e) {
        std::cerr << "trimview: " << e.what() << "\n";
    }
    --busy_;
    // sync runs after every action, even one that threw, so the window always shows the form's
    // current state.
    sync();
}

void ZipShellWindow::build() {
    platform::forms::qt::FormWidgets::Hooks hooks;
    hooks.act = [this](const std::function<void()>& action) { act(action); };
    hooks.make_list_view = [this](const Control& c, QWidget*) {
        make_list(c);
        return static_cast<QWidget*>(table_);
    };
    hooks.sync_list_view = [this](const Control& c, QWidget*) { sync_list(c); };
    // The window grows its list and moves the rest (lay_out), not the model.
    hooks.place_from_model = false;
    // Enter in the list opens the entry; no button takes it.
    hooks.buttons_take_enter = false;
    widgets_ = std::make_unique<platform::forms::qt::FormWidgets>(*form_, this, std::move(hooks));
    widgets_->build();
    // These are the geometries lay_out works from on every resize.
    for (const auto& [name, w] : widgets_->widgets()) placed_[name] = w->geometry();
}

void ZipShellWindow::make_list(const Control& c) {
    table_ = new QTableView(this);
    // The list model is parented to the table, so it is deleted along with the table.
    model_ = new EntryListModel(c, table_);
    table_->setModel(model_);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(c.multi_select ? QAbstractItemView::ExtendedSelection
                                            : QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setWordWrap(false);
    // A long name keeps its end in sight: the extension is what tells what it is.
    table_->setTextElideMode(Qt::ElideMiddle);
    table_->setSortingEnabled(false);  // the model's own sort decides the order
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 6);
    table_->horizontalHeader()->setHighlightSections(false);
    table_->horizontalHeader()->setSectionsClickable(true);
    const std::string name = c.name;
    connect(table_->horizontalHeader(), &QHeaderView::sectionClicked,
            [this, name](int column) { act([&] { form_->column_click(name, column); }); });
    connect(table_, &QTableView::doubleClicked,
            [this, name](const QModelIndex&) { act([&] { form_->double_click(name); }); });
    // Both signals feed selection_from_view, so moving only the current row also reaches the form.
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged,
            [this] { selection_from_view(); });
    connect(table_->selectionModel(), &QItemSelectionModel::currentRowChanged,
            [this] { selection_from_view(); });
    // Keys arrive at the table itself, but mouse presses and moves arrive at its viewport, so both
    // are filtered.
    table_->installEventFilter(this);
    table_->viewport()->installEventFilter(this);
    table_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(table_, &QWidget::customContextMenuRequested,
            [this](const QPoint& at) { show_context_menu(at); });
    // Drops land on the window, not between rows.
    table_->setAcceptDrops(false);
    table_->viewport()->setAcceptDrops(false);
}

// Rebuilds the form's selection from the table: rows at or beyond the form's row count are
// skipped, a current row out of range becomes -1, and the list's click tells the form the
// selection changed.
void ZipShellWindow::selection_from_view() {
    if (syncing_ || !form_) return;
    act([this] {
        Control& list = (*form_)["ListView1"];
        list.clear_selection();
        for (const QItemSelectionRange& range : table_->selectionModel()->selection())
            for (int r = range.top(); r <= range.bottom(); ++r)
                if (r < list.list_count()) list.set_row_selected(r, true);
        const int current = table_->selectionModel()->currentIndex().row();
        list.list_index = current < list.list_count() ? current : -1;
        form_->click("ListView1");
    });
}

// syncing_ is cleared before the focus is moved, so the focus change it causes can reach the form
// as a normal event.
void ZipShellWindow::sync() {
    if (!form_ || syncing_) return;
    syncing_ = true;
    setWindowTitle(q(form_->caption));
    widgets_->sync();
    syncing_ = false;
    QWidget* focus = widgets_->widget(form_->focus());
    if (focus && isVisible() && focus->isVisible() && !focus->hasFocus()) focus->setFocus();
}

void ZipShellWindow::sync_list(const Control& c) {
    // Rows, headers and column widths are rebuilt only when the form's list generation has moved
    // on; shown_generation_ starts at UINT64_MAX, so the first sync rebuilds.
    if (form_->list_generation() != shown_generation_) {
        shown_generation_ = form_->list_generation();
        model_->rows_changed();
        model_->headers_changed();
        auto* header = table_->horizontalHeader();
        for (size_t i = 0; i < c.columns.size(); ++i) {
            const int col = static_cast<int>(i);
            table_->setColumnHidden(col, c.columns[i].width == 0);
            // Only a column still at the default width gets the model's width, so a column the
            // person resized keeps its size.
            if (c.columns[i].width > 0 && header->sectionSize(col) == header->defaultSectionSize())
                table_->setColumnWidth(col, px(c.columns[i].width));
        }
        // The sorted column's glyph: 1 ascending, 2 descending in the image list.
        int sorted = -1;
        Qt::SortOrder order = Qt::AscendingOrder;
        // When several columns carry an image, the last one decides the indicator.
        for (size_t i = 0; i < c.columns.size(); ++i)
            if (c.columns[i].image > 0) {
                sorted = static_cast<int>(i);
                order = c.columns[i].image == 2 ? Qt::DescendingOrder : Qt::AscendingOrder;
            }
        // Dates are the widest cells: their column fits them (the first rows tell).
        const int modified = trimview::column::kModified;
        int widest = 0;
        // At most the first 50 rows are measured; for example, a widest date of 120 pixels makes
        // that column at least 136 pixels wide.
        for (int r = 0; r < std::min(model_->rowCount(), 50); ++r)
            widest = std::max(widest, table_->fontMetrics().horizontalAdvance(
                                          model_->index(r, modified).data().toString()));
        if (widest > 0)
            table_->setColumnWidth(modified, std::max(table_->columnWidth(modified), widest + 16));
        header->setSortIndicatorShown(sorted >= 0);
        if (sorted >= 0) header->setSortIndicator(sorted, order);
    }
    table_->setShowGrid(c.grid_lines);
    // The selection as the model holds it, in runs of rows.
    auto* selection = table_->selectionModel();
    // The view's selection as a sorted list of row numbers without duplicates, compared with the
    // form's list so an unchanged selection is left alone.
    std::vector<int> shown;
    for (const QItemSelectionRange& range : selection->selection())
        for (int r = range.top(); r <= range.bottom(); ++r) shown.push_back(r);
    std::sort(shown.begin(), shown.end());
    shown.erase(std::unique(shown.begin(), shown.end()), shown.end());
    const std::vector<int> wanted = c.selected_rows();
    if (shown != wanted) {
        QItemSelection runs;
        // Consecutive rows are merged into runs, for example rows 2, 3, 4 and 7 become the runs 2
        // to 4 and 7 to 7, each spanning every column.
        for (size_t i = 0; i < wanted.size();) {
            size_t j = i;
            while (j + 1 < wanted.size() && wanted[j + 1] == wanted[j] + 1) ++j;
            runs.select(model_->index(wanted[i], 0),
                        model_->index(wanted[j], std::max(model_->columnCount() - 1, 0)));
            i = j + 1;
        }
        // The signals this raises reach selection_from_view while syncing_ is set, so they are not
        // sent back to the form.
        selection->select(runs, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    // NoUpdate moves the current row without disturbing the selection set just above.
    if (c.list_index >= 0 && c.list_index < model_->rowCount() &&
        selection->currentIndex().row() != c.list_index)
        selection->setCurrentIndex(model_->index(c.list_index, 0), QItemSelectionModel::NoUpdate);
}

}  // namespace trimview::app
