/*
 * Serves a form's list control to a Qt view without copying it: data and headerData read the
 * control's rows and columns each time the view asks. The counts the view sees are held in
 * shown_rows_ and shown_columns_. They change only inside the model reset in rows_changed, so the
 * form must call rows_changed after altering its rows and headers_changed after altering captions
 * or alignment.
 */
#include "viewer/app/entry_list_model.h"

#include <QIcon>
#include <QPainter>
#include <QPixmap>

#include "platform/forms/qt/qt_convert.h"
#include "viewer/logic/frm_zip_shell.h"
#include "viewer/logic/shown_name.h"

namespace trimview::app {

namespace {

// The desktop's lock emblem, or a small padlock drawn here where the theme has none.
QIcon lock_icon() {
    // Built on the first call and shared afterwards. drawArc takes sixteenths of a degree, so 0 to
    // 180*16 draws the upper half circle as the shackle above the gold body.
    static const QIcon icon = [] {
        QIcon themed = QIcon::fromTheme("emblem-locked");
        if (!themed.isNull()) return themed;
        QPixmap pixmap(16, 16);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(90, 90, 90), 2));
        p.drawArc(QRect(4, 1, 8, 9), 0, 180 * 16);
        p.drawLine(4, 5, 4, 8);
        p.drawLine(12, 5, 12, 8);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(200, 150, 30));
        p.drawRoundedRect(QRect(2, 7, 12, 8), 2, 2);
        return QIcon(pixmap);
    }();
    return icon;
}

}  // namespace

using platform::forms::qt::alignment_of;
using platform::forms::qt::q;

int EntryListModel::rowCount(const QModelIndex& parent) const {
    // A flat table: only the invisible root has children.
    return parent.isValid() ? 0 : shown_rows_;
}

int EntryListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : shown_columns_;
}

QVariant EntryListModel::data(const QModelIndex& index, int role) const {
    // The form may already hold fewer rows than the view was last told about, so rows past
    // list_count() give nothing.
    if (!index.isValid() || index.row() >= list_.list_count()) return {};
    const auto column = static_cast<size_t>(index.column());
    // The tooltip repeats the cell's text, which shows it whole when the column is narrow.
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
        const auto& cells = list_.rows[static_cast<size_t>(index.row())];
        // A row with fewer cells than there are columns shows empty text in the missing ones.
        if (column >= cells.size()) return QString();
        if (column == static_cast<size_t>(column::kName)) return q(shown_entry_name(cells[column]));
        return q(cells[column]);
    }
    if (role == Qt::DecorationRole && column == static_cast<size_t>(column::kName)) {
        // A lock on encrypted entries (the attribute text marks them with '*').
        const auto& cells = list_.rows[static_cast<size_t>(index.row())];
        const size_t a = static_cast<size_t>(column::kAttributes);
        if (a < cells.size() && cells[a].find('*') != std::string::npos) return lock_icon();
        return {};
    }
    if (role == Qt::TextAlignmentRole && column < list_.columns.size())
        return QVariant::fromValue(alignment_of(list_.columns[column].align));
    return {};
}

QVariant EntryListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 ||
        static_cast<size_t>(section) >= list_.columns.size())
        return {};
    const auto& col = list_.columns[static_cast<size_t>(section)];
    if (role == Qt::DisplayRole) return q(col.caption);
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(alignment_of(col.align));
    return {};
}

void EntryListModel::rows_changed() {
    beginResetModel();
    shown_rows_ = list_.list_count();
    shown_columns_ = static_cast<int>(list_.columns.size());
    endResetModel();
}

void EntryListModel::headers_changed() {
    // With no columns shown, there is no range to announce.
    if (shown_columns_ > 0) emit headerDataChanged(Qt::Horizontal, 0, shown_columns_ - 1);
}

}  // namespace trimview::app
