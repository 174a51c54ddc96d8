#pragma once
// A list view's rows as a Qt item model that reads the form's cells only when the view
// paints them, so tens of thousands of rows show at once. The form sorts its rows
// itself (numbers, dates or text as the viewer decides); the model follows whenever
// the form says its rows changed.
#include <QAbstractTableModel>
#include <cstdint>

#include "platform/forms/control.h"

namespace trimview::app {

class EntryListModel : public QAbstractTableModel {
  public:
    explicit EntryListModel(const platform::forms::Control& list, QObject* parent = nullptr)
        : QAbstractTableModel(parent), list_(list) {}

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Rows replaced or reordered: the view reads them anew.
    void rows_changed();
    // Captions, alignment or glyphs of the headers changed.
    void headers_changed();

  private:
    const platform::forms::Control& list_;
    int shown_rows_ = 0;
    int shown_columns_ = 0;
};

}  // namespace trimview::app
