#include "viewer/app/entry_list_model.h"

#include "platform/forms/qt/qt_convert.h"
#include "viewer/logic/frm_zip_shell.h"
#include "viewer/logic/shown_name.h"

namespace trimview::app {

using platform::forms::qt::alignment_of;
using platform::forms::qt::q;

int EntryListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : shown_rows_;
}

int EntryListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : shown_columns_;
}

QVariant EntryListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= list_.list_count()) return {};
    const auto column = static_cast<size_t>(index.column());
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
        const auto& cells = list_.rows[static_cast<size_t>(index.row())];
        if (column >= cells.size()) return QString();
        if (column == static_cast<size_t>(column::kName)) return q(shown_entry_name(cells[column]));
        return q(cells[column]);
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
    if (shown_columns_ > 0) emit headerDataChanged(Qt::Horizontal, 0, shown_columns_ - 1);
}

}  // namespace trimview::app
