/*
 * Turns a form model's controls into Qt widgets on one parent and keeps them in step with the
 * model. build() makes each widget through make_widget and make_table, records it in bound_ under
 * the control's name with the rows it last showed, then sets tab order and label buddies. sync()
 * walks bound_ and rewrites each widget from its control, skipping writes that would change
 * nothing. The person's input travels from widget signals through act() to the Form, but only
 * while a form is held and the owner gave an act hook. Widgets show no captions or values until
 * the first sync.
 */
#include "platform/forms/qt/form_widgets.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QProxyStyle>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>
#include <vector>

#include "platform/forms/qt/qt_convert.h"

namespace platform::forms::qt {

namespace {

// A control counts as placed only when both its width and height are positive, and one such
// control switches the whole form to absolute placement in build().
bool geometry_set(const Control& c) {
    return c.width > 0 && c.height > 0;
}

// The password character of a text box, where Qt would draw its own bullet.
class PasswordStyle : public QProxyStyle {
  public:
    explicit PasswordStyle(char32_t mask) : mask_(mask) {}
    // Answers the password-character hint with the stored code point and leaves every other hint
    // to the base style; the code is fixed for the style's life.
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* ret) const override {
        if (hint == QStyle::SH_LineEdit_PasswordCharacter) return static_cast<int>(mask_);
        return QProxyStyle::styleHint(hint, option, widget, ret);
    }

  private:
    char32_t mask_;
};

// A status control: a percent bar with a line of text, named after the control so
// tests and screen readers find each part.
class StatusWidget : public QWidget {
  public:
    // Bar and text share one margin-free row where the text takes all spare width and the bar
    // stays 140 pixels; the 0 to 100 range makes sync's clamped value read as a percent.
    StatusWidget(QWidget* parent, const std::string& name) : QWidget(parent) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        bar = new QProgressBar(this);
        bar->setObjectName(q(name + "_bar"));
        bar->setRange(0, 100);
        bar->setFixedWidth(140);
        text = new QLabel(this);
        text->setObjectName(q(name + "_text"));
        text->setFrameShape(QFrame::StyledPanel);
        row->addWidget(bar);
        row->addWidget(text, 1);
    }
    QProgressBar* bar;
    QLabel* text;
};

}  // namespace

// QPointer turns null if Qt deletes the widget, which sync and the destructor check; rows lets a
// sync skip rebuilding a list whose rows are unchanged; style is set only on masked single-line
// text boxes.
struct FormWidgets::Bound {
    QPointer<QWidget> widget;
    std::vector<std::vector<std::string>> rows;  // as last shown
    std::unique_ptr<PasswordStyle> style;
};

FormWidgets::FormWidgets(Form& form, QWidget* parent, Hooks hooks)
    : form_(&form), parent_(parent), hooks_(std::move(hooks)) {}

FormWidgets::~FormWidgets() {
    // A text box that outlives us must not keep a style we own.
    for (auto& [name, b] : bound_)
        if (b->style && b->widget) b->widget->setStyle(nullptr);
}

// Drops the action when the form was forgotten or no act hook was given, so signals arriving after
// forget_form never reach the model.
void FormWidgets::act(const std::function<void()>& action) const {
    if (form_ && hooks_.act) hooks_.act(action);
}

// Null both for an unknown name and for a widget Qt has already deleted.
QWidget* FormWidgets::widget(const std::string& name) const {
    auto it = bound_.find(name);
    return it == bound_.end() ? nullptr : it->second->widget.data();
}

std::map<std::string, QWidget*> FormWidgets::widgets() const {
    std::map<std::string, QWidget*> out;
    for (const auto& [name, b] : bound_) out[name] = b->widget.data();
    return out;
}

void FormWidgets::build() {
    Form& f = *form_;
    const bool placed = std::any_of(f.controls().begin(), f.controls().end(), geometry_set);
    QVBoxLayout* left = nullptr;
    QVBoxLayout* right = nullptr;
    if (!placed) {
        // No places given: fields down the left, buttons stacked at the right.
        auto* row = new QHBoxLayout(parent_);
        left = new QVBoxLayout;
        right = new QVBoxLayout;
        row->addLayout(left, 1);
        row->addLayout(right);
    }
    // When placed, frames are made first and all other controls after, because Qt paints later
    // siblings above earlier ones; when unplaced, the model's order is kept and frames join the
    // left column like any field.
    std::vector<const Control*> order;
    for (const Control& c : f.controls())
        if (!placed || c.kind == Kind::Frame) order.push_back(&c);
    if (placed)
        for (const Control& c : f.controls())
            if (c.kind != Kind::Frame) order.push_back(&c);
    for (const Control* c : order) {
        QWidget* w = make_widget(*c);
        // Timers and image lists have no widget and are skipped here and in both passes below.
        if (!w) continue;
        w->setObjectName(q(c->name));
        if (placed) {
            w->setGeometry(px(c->left), px(c->top), px(c->width), px(c->height));
        } else if (c->kind == Kind::Button) {
            right->addWidget(w);
        } else {
            // List controls take the column's spare height (stretch 1); other fields keep their
            // natural height.
            left->addWidget(w, c->kind == Kind::ListView || c->kind == Kind::ListBox ? 1 : 0);
        }
    }
    // The stretch under the buttons keeps them packed at the top of the right column.
    if (right) right->addStretch(1);
    // Unplaced forms carry no size, so the parent starts at 420 by 260 pixels.
    if (!placed) parent_->resize(420, 260);
    // Tab order as the model gives it.
    QWidget* previous = nullptr;
    for (const Control* c : f.tab_order()) {
        QWidget* w = widget(c->name);
        if (!w) continue;
        // A control that is no tab stop still takes focus from a click, but Tab passes it by.
        if (!c->tab_stop) w->setFocusPolicy(Qt::ClickFocus);
        if (previous) QWidget::setTabOrder(previous, w);
        previous = w;
    }
    // Labels with an access key pass it to the control after them.
    QLabel* pending = nullptr;
    for (const Control* c : f.tab_order()) {
        QWidget* w = widget(c->name);
        if (!w) continue;
        // A label stays pending across further labels until the next non-label widget: Label
        // "&Name", Label "hint", TextBox makes the TextBox the first label's buddy, while a later
        // label with '&' replaces the pending one.
        if (pending && c->kind != Kind::Label) {
            pending->setBuddy(w);
            pending = nullptr;
        }
        if (c->kind == Kind::Label && c->caption.find('&') != std::string::npos)
            pending = static_cast<QLabel*>(w);
    }
}

// Makes the bare widget for one control kind and wires its signals; text, state and items come
// only from sync. Lambdas capture the name by value and act through form_ at each signal. The
// signals used fire on the person's input alone (textEdited, clicked, activated), so sync's own
// writes do not echo into the model; QPlainTextEdit's textChanged also fires on sync's writes,
// which is why sync compares text first.
QWidget* FormWidgets::make_widget(const Control& c) {
    QWidget* parent = parent_;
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
            // autoDefault lets a focused button take Enter; sync's setDefault still marks the
            // model's default button.
            button->setAutoDefault(hooks_.buttons_take_enter);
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
        case Kind::ListView:
            // With an owner hook its widget stands in for the table, and sync later hands it to
            // sync_list_view instead of sync_table.
            w = hooks_.make_list_view ? hooks_.make_list_view(c, parent) : make_table(c);
            break;
        case Kind::ListBox:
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
            w = new StatusWidget(parent, name);
            break;
        case Kind::Picture:
            w = new QLabel(parent);
            break;
        case Kind::ImageList:
        case Kind::Timer:
            // Returning before the bookkeeping leaves these kinds out of bound_, so widget()
            // answers null for them.
            return nullptr;
    }
    auto bound = std::make_unique<Bound>();
    bound->widget = w;
    // Keyed by name, so a later control of the same name takes over the entry.
    bound_[name] = std::move(bound);
    return w;
}

QWidget* FormWidgets::make_table(const Control& c) {
    auto* table = new QTableWidget(parent_);
    const std::string name = c.name;
    const bool list_view = c.kind == Kind::ListView;
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Extended (shift and ctrl) selection only for a list view that allows many rows; a list box
    // always selects one row.
    table->setSelectionMode(list_view && c.multi_select ? QAbstractItemView::ExtendedSelection
                                                        : QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->hide();
    // Rows as tight as the list controls the dialogs were drawn with.
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 6);
    table->setWordWrap(false);
    table->horizontalHeader()->setStretchLastSection(true);
    table->horizontalHeader()->setHighlightSections(false);
    // A list box shows as a plain list, with no header and no grid.
    if (!list_view) {
        table->horizontalHeader()->hide();
        table->setShowGrid(false);
    }
    // List boxes report just the current row; list views report every selected row, sorted, with
    // the current row, e.g. ranges 5 to 6 and 1 to 2 give {1, 2, 5, 6}.
    QObject::connect(table, &QTableWidget::itemSelectionChanged, [this, table, name, list_view] {
        act([&] {
            if (!list_view) {
                form_->select(name, table->currentRow());
                return;
            }
            std::vector<int> rows;
            for (const auto& range : table->selectedRanges())
                for (int r = range.topRow(); r <= range.bottomRow(); ++r) rows.push_back(r);
            std::sort(rows.begin(), rows.end());
            form_->select_rows(name, rows, table->currentRow());
        });
    });
    QObject::connect(table, &QTableWidget::cellDoubleClicked,
                     [this, name](int, int) { act([&] { form_->double_click(name); }); });
    QObject::connect(table->horizontalHeader(), &QHeaderView::sectionClicked,
                     [this, name](int column) { act([&] { form_->column_click(name, column); }); });
    return table;
}

// Returns at once after forget_form; widgets Qt has deleted are skipped.
void FormWidgets::sync() {
    if (!form_) return;
    for (auto& [name, b] : bound_)
        if (b->widget) sync_control((*form_)[name], *b);
}

void FormWidgets::sync_control(const Control& c, Bound& b) {
    QWidget* w = b.widget;
    w->setEnabled(c.enabled);
    w->setVisible(c.visible);
    w->setToolTip(q(c.tool_tip));
    // Geometry is written only when the owner lets the model place widgets, the control has a size
    // and the place differs, so an unchanged sync sends no move or resize.
    if (hooks_.place_from_model && geometry_set(c)) {
        const QRect place(px(c.left), px(c.top), px(c.width), px(c.height));
        if (w->geometry() != place) w->setGeometry(place);
    }
    switch (c.kind) {
        case Kind::Label: {
            auto* label = static_cast<QLabel*>(w);
            // The caption wins; the text shows only while the caption is empty.
            const QString text = q(c.caption.empty() ? c.text : c.caption);
            if (c.click) {
                label->setTextFormat(Qt::RichText);
                // Escaping keeps characters such as '<' literal inside the link; the '#' target
                // serves only to raise linkActivated.
                label->setText("<a href=\"#\">" + text.toHtmlEscaped() + "</a>");
            } else {
                label->setText(text);
            }
            label->setFrameShape(c.border ? QFrame::Box : QFrame::NoFrame);
            break;
        }
        case Kind::TextBox:
            if (auto* text = qobject_cast<QPlainTextEdit*>(w)) {
                text->setReadOnly(c.read_only);
                // Setting the same text again would move the cursor and fire textChanged back into
                // the model, so text is written only when it differs.
                if (u8(text->toPlainText()) != c.text) text->setPlainText(q(c.text));
                break;
            } else {
                auto* edit = static_cast<QLineEdit*>(w);
                edit->setReadOnly(c.read_only);
                // A length of 0 or less from the model maps to 32767, QLineEdit's own default.
                edit->setMaxLength(c.max_length > 0 ? c.max_length : 32767);
                if (!c.password_char.empty()) {
                    edit->setEchoMode(QLineEdit::Password);
                    const QString mask = q(c.password_char);
                    // The mask's first code point is drawn, falling back to '*' when there is
                    // none; the style is made once, so the glyph stays that of the first masked
                    // sync.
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
                // Compared first so an unchanged sync keeps the cursor where the person left it.
                if (u8(edit->text()) != c.text) edit->setText(q(c.text));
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
            // setChecked does not emit clicked, so this never calls back into check().
            box->setChecked(value_as_bool(c.value));
            break;
        }
        case Kind::ListView:
            if (hooks_.sync_list_view) {
                hooks_.sync_list_view(c, w);
                break;
            }
            // Without an owner hook a list view is drawn as a table, the same way as a list box.
            [[fallthrough]];
        case Kind::ListBox:
            sync_table(c, b);
            break;
        case Kind::ComboBox: {
            auto* combo = static_cast<QComboBox*>(w);
            // Items are rebuilt only when the rows changed; each item is its row's first cell, or
            // empty for an empty row.
            if (b.rows != c.rows) {
                combo->clear();
                for (const auto& r : c.rows) combo->addItem(q(r.empty() ? "" : r[0]));
                b.rows = c.rows;
            }
            // setCurrentIndex does not emit activated; -1 shows no item.
            combo->setCurrentIndex(c.list_index);
            break;
        }
        case Kind::Frame:
            static_cast<QGroupBox*>(w)->setTitle(q(c.caption));
            break;
        case Kind::ProgressBar: {
            auto* bar = static_cast<QProgressBar*>(w);
            // A max below min is raised to min: min 10, max 5 and value 30 give range 10 to 10 and
            // value 10.
            bar->setRange(c.min, std::max(c.max, c.min));
            bar->setValue(std::clamp(value_as_int(c.value), c.min, std::max(c.max, c.min)));
            break;
        }
        case Kind::Status: {
            auto* status = static_cast<StatusWidget*>(w);
            // Clamped to the bar's fixed 0 to 100, so 150 shows as 100.
            status->bar->setValue(std::clamp(value_as_int(c.value), 0, 100));
            if (u8(status->text->text()) != c.text) status->text->setText(q(c.text));
            break;
        }
        case Kind::Picture: {
            // The desktop's icon of that name, else the program's own.
            QIcon icon = QIcon::fromTheme(q(c.text));
            if (icon.isNull()) icon = QApplication::windowIcon();
            auto* picture = static_cast<QLabel*>(w);
            // Set only while the label has no pixmap, so later syncs keep the first picture
            // whatever the text becomes; each side is at least 16 pixels.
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

void FormWidgets::sync_table(const Control& c, Bound& b) {
    auto* table = static_cast<QTableWidget*>(b.widget.data());
    const bool list_view = c.kind == Kind::ListView;
    // A list view with declared columns uses their count; otherwise column_count with a floor of
    // 1, so a list box with column_count 0 gets one column.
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
            // Cleared first so an image removed from the model disappears; a file gives the icon,
            // while the two sort glyphs become the header's sort indicator, the last such column
            // winning.
            head->setIcon(QIcon());
            if (const Image* img = c.header_image(images, i)) {
                if (!img->file.empty())
                    head->setIcon(QIcon(q(img->file)));
                else if (img->key == kGlyphSortAscending)
                    indicator = {i, Qt::AscendingOrder};
                else if (img->key == kGlyphSortDescending)
                    indicator = {i, Qt::DescendingOrder};
            }
            // Width 0 hides a column; a negative width shows it and leaves Qt's width alone.
            table->setColumnHidden(i, col.width == 0);
            if (col.width > 0) table->setColumnWidth(i, px(col.width));
        }
        table->horizontalHeader()->setSortIndicatorShown(indicator.has_value());
        if (indicator)
            table->horizontalHeader()->setSortIndicator(indicator->first, indicator->second);
    }
    // Rebuilt only when the model's rows differ from those last shown, so a quiet sync leaves the
    // items untouched.
    if (b.rows != c.rows) {
        table->clearContents();
        table->setRowCount(c.list_count());
        for (int r = 0; r < c.list_count(); ++r) {
            const auto& cells = c.rows[static_cast<size_t>(r)];
            for (int k = 0; k < columns; ++k) {
                auto* item = new QTableWidgetItem(
                    q(static_cast<size_t>(k) < cells.size() ? cells[static_cast<size_t>(k)] : ""));
                if (list_view && static_cast<size_t>(k) < c.columns.size())
                    item->setTextAlignment(alignment_of(c.columns[static_cast<size_t>(k)].align));
                table->setItem(r, k, item);
            }
        }
        // List boxes size columns to their text; list views use the model's widths.
        if (!list_view) table->resizeColumnsToContents();
        b.rows = c.rows;
    }
    // The selection as the model holds it (left alone when it already is).
    auto* model = table->selectionModel();
    std::vector<int> shown;
    for (const auto& index : model->selectedRows()) shown.push_back(index.row());
    std::sort(shown.begin(), shown.end());
    // clearSelection and select emit itemSelectionChanged, which reports back through act, so the
    // selection is rewritten only when the sorted rows differ.
    if (shown != c.selected_rows()) {
        table->clearSelection();
        for (int r : c.selected_rows())
            model->select(table->model()->index(r, 0),
                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // NoUpdate moves the current row without touching the selection; an index outside the rows,
    // such as -1, leaves the current row as it was.
    if (c.list_index >= 0 && c.list_index < table->rowCount())
        model->setCurrentIndex(table->model()->index(c.list_index, 0),
                               QItemSelectionModel::NoUpdate);
}

}  // namespace platform::forms::qt
