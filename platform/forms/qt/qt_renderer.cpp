#include "platform/forms/qt/qt_renderer.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QProxyStyle>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <iostream>
#include <map>

#include "platform/forms/qt/qt_convert.h"

namespace platform::forms::qt {

namespace {

bool geometry_set(const Control& c) {
    return c.width > 0 && c.height > 0;
}

// The password character of a text box, where Qt would draw its own bullet.
class PasswordStyle : public QProxyStyle {
  public:
    explicit PasswordStyle(char32_t mask) : mask_(mask) {}
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* ret) const override {
        if (hint == QStyle::SH_LineEdit_PasswordCharacter) return static_cast<int>(mask_);
        return QProxyStyle::styleHint(hint, option, widget, ret);
    }

  private:
    char32_t mask_;
};

// The window of one form: close box and Escape go to the model, which decides.
class FormDialog : public QDialog {
  public:
    std::function<void()> on_close_box;
    std::function<void()> on_escape;
    std::function<void()> on_activate;

  protected:
    void closeEvent(QCloseEvent* e) override {
        e->ignore();  // the model hides or unloads; the next refresh closes the window
        if (on_close_box) on_close_box();
    }
    void reject() override {
        if (on_escape) on_escape();
    }
    bool event(QEvent* e) override {
        if (e->type() == QEvent::WindowActivate && on_activate) on_activate();
        return QDialog::event(e);
    }
};

// A status control: a percent bar with a line of text.
class StatusWidget : public QWidget {
  public:
    explicit StatusWidget(QWidget* parent) : QWidget(parent) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        bar = new QProgressBar(this);
        bar->setRange(0, 100);
        bar->setMaximumWidth(120);
        text = new QLabel(this);
        text->setFrameShape(QFrame::StyledPanel);
        row->addWidget(bar);
        row->addWidget(text, 1);
    }
    QProgressBar* bar;
    QLabel* text;
};

}  // namespace

// ---- one form's window ----

class QtRenderer::Window : public FormView {
  public:
    Window(QtRenderer& renderer, Form& form) : renderer_(renderer), form_(&form) {
        dialog_ = std::make_unique<FormDialog>();
        dialog_->setObjectName(q(form.name));
        dialog_->on_close_box = [this] { act([this] { form_->close_box(); }); };
        dialog_->on_escape = [this] { act([this] { form_->press_escape(); }); };
        dialog_->on_activate = [this] {
            if (activations_++ > 0) act([this] { form_->activated(); });
        };
        build();
        form.set_view(this);
        sync();
    }
    ~Window() override {
        if (form_) form_->set_view(nullptr);
    }
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    Form* form() const { return form_; }
    QDialog* dialog() const { return dialog_.get(); }
    bool busy() const { return busy_ > 0; }
    bool wanted() const { return form_ && form_->is_open(); }
    // False once the form is destroyed; outlives the window.
    std::shared_ptr<bool> alive() const { return alive_; }

    void refresh() override {
        sync();
        if (dialog_) dialog_->repaint();
    }
    void form_gone() override {
        form_ = nullptr;
        *alive_ = false;
        if (dialog_) dialog_->hide();
        renderer_.prune();
    }

    void show(bool modal) {
        dialog_->setWindowModality(modal ? Qt::ApplicationModal : Qt::NonModal);
        sync();
        dialog_->show();
        if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
            dialog_->raise();
            dialog_->activateWindow();
        }
        focus_shown_.clear();
        sync_focus();
    }

    // Brings the widgets up to date with the model.
    void sync() {
        if (!form_ || !dialog_) return;
        syncing_ = true;
        dialog_->setWindowTitle(q(form_->caption));
        if (form_->width > 0 && form_->height > 0) {
            // The model's height counts the title bar, the window's does not.
            dialog_->setFixedSize(px(form_->width), std::max(px(form_->height) - 30, 40));
        }
        for (auto& [name, w] : widgets_) sync_control((*form_)[name], w);
        syncing_ = false;
        sync_focus();
    }

  private:
    struct Bound {
        QWidget* widget = nullptr;
        std::vector<std::vector<std::string>> rows;  // as last shown
        std::unique_ptr<PasswordStyle> style;
    };

    // Runs the person's action on the model, then brings every window up to date.
    void act(const std::function<void()>& action) {
        if (!form_ || syncing_) return;
        ++busy_;
        try {
            action();
        } catch (const std::exception& e) {
            std::cerr << "forms: " << form_->name << ": " << e.what() << "\n";
        }
        --busy_;
        renderer_.refresh_all();
    }

    void build() {
        Form& f = *form_;
        const bool placed = std::any_of(f.controls().begin(), f.controls().end(), geometry_set);
        QVBoxLayout* left = nullptr;
        QVBoxLayout* right = nullptr;
        if (!placed) {
            // No places given: fields down the left, buttons stacked at the right.
            auto* row = new QHBoxLayout(dialog_.get());
            left = new QVBoxLayout;
            right = new QVBoxLayout;
            row->addLayout(left, 1);
            row->addLayout(right);
        }
        for (const Control& c : f.controls()) {
            QWidget* w = make_widget(c);
            if (!w) continue;
            w->setObjectName(q(c.name));
            if (placed) {
                w->setGeometry(px(c.left), px(c.top), px(c.width), px(c.height));
            } else if (c.kind == Kind::Button) {
                right->addWidget(w);
            } else {
                left->addWidget(w, c.kind == Kind::ListView || c.kind == Kind::ListBox ? 1 : 0);
            }
        }
        if (right) right->addStretch(1);
        if (!placed) dialog_->resize(420, 260);
        // Tab order as the model gives it.
        QWidget* previous = nullptr;
        for (const Control* c : f.tab_order()) {
            auto it = widgets_.find(c->name);
            if (it == widgets_.end()) continue;
            QWidget* w = it->second.widget;
            if (!c->tab_stop) w->setFocusPolicy(Qt::ClickFocus);
            if (previous) QWidget::setTabOrder(previous, w);
            previous = w;
        }
        // Labels with an access key pass it to the control after them.
        QLabel* pending = nullptr;
        for (const Control* c : f.tab_order()) {
            auto it = widgets_.find(c->name);
            if (it == widgets_.end()) continue;
            if (pending && c->kind != Kind::Label) {
                pending->setBuddy(it->second.widget);
                pending = nullptr;
            }
            if (c->kind == Kind::Label && c->caption.find('&') != std::string::npos)
                pending = static_cast<QLabel*>(it->second.widget);
        }
    }

    QWidget* make_widget(const Control& c) {
        QWidget* parent = dialog_.get();
        const std::string name = c.name;
        QWidget* w = nullptr;
        switch (c.kind) {
            case Kind::Label: {
                auto* label = new QLabel(parent);
                label->setWordWrap(true);
                // A label that acts on a click shows as a link and is one.
                if (c.click)
                    QObject::connect(label, &QLabel::linkActivated,
                                     [this, name] { act([&] { form_->click(name); }); });
                w = label;
                break;
            }
            case Kind::TextBox:
                if (c.multi_line) {
                    auto* edit = new QPlainTextEdit(parent);
                    edit->setVerticalScrollBarPolicy(c.scroll_bars ? Qt::ScrollBarAlwaysOn
                                                                   : Qt::ScrollBarAsNeeded);
                    QObject::connect(edit, &QPlainTextEdit::textChanged, [this, edit, name] {
                        act([&] { form_->type(name, u8(edit->toPlainText())); });
                    });
                    w = edit;
                } else {
                    auto* edit = new QLineEdit(parent);
                    QObject::connect(edit, &QLineEdit::textEdited, [this, name](const QString& t) {
                        act([&] { form_->type(name, u8(t)); });
                    });
                    w = edit;
                }
                break;
            case Kind::Button: {
                auto* button = new QPushButton(parent);
                button->setAutoDefault(true);  // a focused button takes Enter, as the model says
                QObject::connect(button, &QPushButton::clicked,
                                 [this, name] { act([&] { form_->click(name); }); });
                w = button;
                break;
            }
            case Kind::CheckBox: {
                auto* box = new QCheckBox(parent);
                QObject::connect(box, &QCheckBox::clicked,
                                 [this, name](bool on) { act([&] { form_->check(name, on); }); });
                w = box;
                break;
            }
            case Kind::ListBox:
            case Kind::ListView:
                w = make_table(c);
                break;
            case Kind::ComboBox: {
                auto* combo = new QComboBox(parent);
                QObject::connect(combo, &QComboBox::activated,
                                 [this, name](int row) { act([&] { form_->select(name, row); }); });
                w = combo;
                break;
            }
            case Kind::Frame:
                w = new QGroupBox(parent);
                break;
            case Kind::ProgressBar:
                w = new QProgressBar(parent);
                break;
            case Kind::Status:
                w = new StatusWidget(parent);
                break;
            case Kind::Picture:
                w = new QLabel(parent);
                break;
            case Kind::ImageList:
            case Kind::Timer:
                return nullptr;
        }
        widgets_[name].widget = w;
        return w;
    }

    QWidget* make_table(const Control& c) {
        auto* table = new QTableWidget(dialog_.get());
        const std::string name = c.name;
        const bool list_view = c.kind == Kind::ListView;
        table->setSelectionBehavior(QAbstractItemView::SelectRows);
        table->setSelectionMode(list_view && c.multi_select ? QAbstractItemView::ExtendedSelection
                                                            : QAbstractItemView::SingleSelection);
        table->setEditTriggers(QAbstractItemView::NoEditTriggers);
        table->verticalHeader()->hide();
        // Rows as tight as the list controls the dialogs were drawn with.
        table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 6);
        table->setWordWrap(false);
        table->horizontalHeader()->setStretchLastSection(true);
        table->horizontalHeader()->setHighlightSections(false);
        if (!list_view) {
            table->horizontalHeader()->hide();
            table->setShowGrid(false);
        }
        QObject::connect(table, &QTableWidget::itemSelectionChanged,
                         [this, table, name, list_view] {
                             act([&] {
                                 if (!list_view) {
                                     form_->select(name, table->currentRow());
                                     return;
                                 }
                                 std::vector<int> rows;
                                 for (const auto& range : table->selectedRanges())
                                     for (int r = range.topRow(); r <= range.bottomRow(); ++r)
                                         rows.push_back(r);
                                 std::sort(rows.begin(), rows.end());
                                 form_->select_rows(name, rows, table->currentRow());
                             });
                         });
        QObject::connect(table, &QTableWidget::cellDoubleClicked,
                         [this, name](int, int) { act([&] { form_->double_click(name); }); });
        QObject::connect(
            table->horizontalHeader(), &QHeaderView::sectionClicked,
            [this, name](int column) { act([&] { form_->column_click(name, column); }); });
        return table;
    }

    void sync_control(const Control& c, Bound& b) {
        QWidget* w = b.widget;
        w->setEnabled(c.enabled);
        w->setVisible(c.visible);
        w->setToolTip(q(c.tool_tip));
        if (geometry_set(c)) {
            const QRect place(px(c.left), px(c.top), px(c.width), px(c.height));
            if (w->geometry() != place) w->setGeometry(place);
        }
        switch (c.kind) {
            case Kind::Label: {
                auto* label = static_cast<QLabel*>(w);
                const QString text = q(c.caption.empty() ? c.text : c.caption);
                if (c.click) {
                    label->setTextFormat(Qt::RichText);
                    label->setText("<a href=\"#\">" + text.toHtmlEscaped() + "</a>");
                } else {
                    label->setText(text);
                }
                label->setFrameShape(c.border ? QFrame::Box : QFrame::NoFrame);
                break;
            }
            case Kind::TextBox:
                if (auto* edit = qobject_cast<QPlainTextEdit*>(w)) {
                    edit->setReadOnly(c.read_only);
                    if (u8(edit->toPlainText()) != c.text) edit->setPlainText(q(c.text));
                } else {
                    sync_line_edit(c, b, static_cast<QLineEdit*>(w));
                }
                break;
            case Kind::Button: {
                auto* button = static_cast<QPushButton*>(w);
                button->setText(q(c.caption));
                button->setDefault(c.default_button);
                break;
            }
            case Kind::CheckBox: {
                auto* box = static_cast<QCheckBox*>(w);
                box->setText(q(c.caption));
                box->setChecked(value_as_bool(c.value));
                break;
            }
            case Kind::ListBox:
            case Kind::ListView:
                sync_table(c, b, static_cast<QTableWidget*>(w));
                break;
            case Kind::ComboBox: {
                auto* combo = static_cast<QComboBox*>(w);
                if (b.rows != c.rows) {
                    combo->clear();
                    for (const auto& r : c.rows) combo->addItem(q(r.empty() ? "" : r[0]));
                    b.rows = c.rows;
                }
                combo->setCurrentIndex(c.list_index);
                break;
            }
            case Kind::Frame:
                static_cast<QGroupBox*>(w)->setTitle(q(c.caption));
                break;
            case Kind::ProgressBar: {
                auto* bar = static_cast<QProgressBar*>(w);
                bar->setRange(c.min, std::max(c.max, c.min));
                bar->setValue(std::clamp(value_as_int(c.value), c.min, std::max(c.max, c.min)));
                break;
            }
            case Kind::Status: {
                auto* status = static_cast<StatusWidget*>(w);
                status->bar->setValue(std::clamp(value_as_int(c.value), 0, 100));
                status->text->setText(q(c.text));
                break;
            }
            case Kind::Picture: {
                // The desktop's icon of that name, else the program's own.
                QIcon icon = QIcon::fromTheme(q(c.text));
                if (icon.isNull()) icon = QApplication::windowIcon();
                auto* picture = static_cast<QLabel*>(w);
                if (!icon.isNull() && picture->pixmap().isNull())
                    picture->setPixmap(
                        icon.pixmap(std::max(px(c.width), 16), std::max(px(c.height), 16)));
                break;
            }
            case Kind::ImageList:
            case Kind::Timer:
                break;
        }
    }

    void sync_line_edit(const Control& c, Bound& b, QLineEdit* edit) {
        edit->setReadOnly(c.read_only);
        edit->setMaxLength(c.max_length > 0 ? c.max_length : 32767);
        if (!c.password_char.empty()) {
            edit->setEchoMode(QLineEdit::Password);
            const QString mask = q(c.password_char);
            const char32_t code = mask.isEmpty() ? U'*' : mask.toUcs4().value(0, U'*');
            if (!b.style) {
                b.style = std::make_unique<PasswordStyle>(code);
                edit->setStyle(b.style.get());
            }
            // Never offered to other programs through the clipboard or drag and drop.
            edit->setContextMenuPolicy(Qt::NoContextMenu);
            edit->setDragEnabled(false);
        } else {
            edit->setEchoMode(QLineEdit::Normal);
        }
        if (u8(edit->text()) != c.text) edit->setText(q(c.text));
    }

    void sync_table(const Control& c, Bound& b, QTableWidget* table) {
        const bool list_view = c.kind == Kind::ListView;
        const int columns = list_view && !c.columns.empty() ? static_cast<int>(c.columns.size())
                                                            : std::max(c.column_count, 1);
        if (table->columnCount() != columns) table->setColumnCount(columns);
        table->setShowGrid(list_view && c.grid_lines);
        const std::vector<Image>* images = form_->images_of(c);
        if (list_view) {
            std::optional<std::pair<int, Qt::SortOrder>> indicator;
            for (int i = 0; i < columns && static_cast<size_t>(i) < c.columns.size(); ++i) {
                const Column& col = c.columns[static_cast<size_t>(i)];
                auto* head = table->horizontalHeaderItem(i);
                if (!head) {
                    head = new QTableWidgetItem;
                    table->setHorizontalHeaderItem(i, head);
                }
                head->setText(q(col.caption));
                head->setTextAlignment(alignment_of(col.align));
                head->setIcon(QIcon());
                if (const Image* img = c.header_image(images, i)) {
                    if (!img->file.empty())
                        head->setIcon(QIcon(q(img->file)));
                    else if (img->key == kGlyphSortAscending)
                        indicator = {i, Qt::AscendingOrder};
                    else if (img->key == kGlyphSortDescending)
                        indicator = {i, Qt::DescendingOrder};
                }
                table->setColumnHidden(i, col.width == 0);
                if (col.width > 0) table->setColumnWidth(i, px(col.width));
            }
            table->horizontalHeader()->setSortIndicatorShown(indicator.has_value());
            if (indicator)
                table->horizontalHeader()->setSortIndicator(indicator->first, indicator->second);
        }
        if (b.rows != c.rows) {
            table->clearContents();
            table->setRowCount(c.list_count());
            for (int r = 0; r < c.list_count(); ++r) {
                const auto& cells = c.rows[static_cast<size_t>(r)];
                for (int k = 0; k < columns; ++k) {
                    auto* item = new QTableWidgetItem(q(static_cast<size_t>(k) < cells.size()
                                                            ? cells[static_cast<size_t>(k)]
                                                            : ""));
                    if (list_view && static_cast<size_t>(k) < c.columns.size())
                        item->setTextAlignment(
                            alignment_of(c.columns[static_cast<size_t>(k)].align));
                    table->setItem(r, k, item);
                }
            }
            if (!list_view) table->resizeColumnsToContents();
            b.rows = c.rows;
        }
        // The selection as the model holds it (left alone when it already is).
        auto* model = table->selectionModel();
        std::vector<int> shown;
        for (const auto& index : model->selectedRows()) shown.push_back(index.row());
        std::sort(shown.begin(), shown.end());
        if (shown != c.selected_rows()) {
            table->clearSelection();
            for (int r : c.selected_rows())
                model->select(table->model()->index(r, 0),
                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
        if (c.list_index >= 0 && c.list_index < table->rowCount())
            model->setCurrentIndex(table->model()->index(c.list_index, 0),
                                   QItemSelectionModel::NoUpdate);
    }

    void sync_focus() {
        if (!form_ || !dialog_ || form_->focus() == focus_shown_) return;
        focus_shown_ = form_->focus();
        auto it = widgets_.find(focus_shown_);
        if (it != widgets_.end() && it->second.widget->isVisible()) it->second.widget->setFocus();
    }

    QtRenderer& renderer_;
    Form* form_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // Before the dialog, so the widgets go before the styles they use.
    std::map<std::string, Bound> widgets_;
    std::unique_ptr<FormDialog> dialog_;
    bool syncing_ = false;
    int busy_ = 0;
    int activations_ = 0;
    std::string focus_shown_;
};

// ---- the renderer ----

QtRenderer::QtRenderer(EventLoop* loop) : Renderer(loop), context_(std::make_unique<QObject>()) {
    // Changes the model makes outside the person's actions (timers, a long run, the
    // host) reach the windows within a tenth of a second.
    auto* timer = new QTimer(context_.get());
    QObject::connect(timer, &QTimer::timeout, [this] { refresh_all(); });
    timer->start(100);
}

QtRenderer::~QtRenderer() {
    windows_.clear();
}

QtRenderer::Window* QtRenderer::window_for(Form& form) {
    for (auto& w : windows_)
        if (w->form() == &form && w->dialog()) return w.get();
    windows_.push_back(std::make_unique<Window>(*this, form));
    return windows_.back().get();
}

void QtRenderer::show_modeless(Form& form) {
    present(form, false);
    if (!form.is_open()) return;
    window_for(form)->show(false);
}

void QtRenderer::show_modal(Form& form) {
    present(form, true);
    if (!form.is_open()) return;
    Window* window = window_for(form);
    window->show(true);
    // A handler may destroy the form while we wait.
    const std::shared_ptr<bool> alive = window->alive();
    auto open = [&] { return *alive && form.is_open(); };
    if (loop_) {
        loop_->run_until([&] { return !open(); });
    } else {
        while (open()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    if (*alive) form.modal = false;
    refresh_all();
}

QWidget* QtRenderer::window_of(const Form& form) const {
    for (const auto& w : windows_)
        if (w->form() == &form && w->wanted()) return w->dialog();
    return nullptr;
}

void QtRenderer::refresh_all() {
    bool closing = false;
    for (auto& w : windows_) {
        if (w->wanted()) {
            w->sync();
        } else {
            if (w->dialog()) w->dialog()->hide();
            closing = true;
        }
    }
    if (closing) prune();
}

void QtRenderer::prune() {
    if (prune_pending_) return;
    prune_pending_ = true;
    // Later, from the event loop: a window may be in the middle of its own click.
    QTimer::singleShot(0, context_.get(), [this] {
        prune_pending_ = false;
        bool again = false;
        std::erase_if(windows_, [&](const std::unique_ptr<Window>& w) {
            if (w->wanted()) return false;
            if (w->busy()) {
                again = true;
                return false;
            }
            return true;
        });
        if (again) prune();
    });
}

}  // namespace platform::forms::qt
