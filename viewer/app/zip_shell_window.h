#pragma once
// frmZipShell in a Qt window: each control of the model as its widget at the model's
// place, the list as a table view over EntryListModel. The person's actions go to the
// model through the form's actions; afterwards, and whenever the model asks (a status
// bar during a long job), the widgets are brought up to date with it.
#include <QDialog>
#include <QRect>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/forms/form.h"
#include "platform/forms/qt/form_widgets.h"
#include "viewer/logic/frm_zip_shell.h"

class QTableView;

namespace trimview::app {

class EntryListModel;

class ZipShellWindow : public QDialog, public platform::forms::FormView {
  public:
    explicit ZipShellWindow(frmZipShell& form, QWidget* parent = nullptr);
    ~ZipShellWindow() override;

    void refresh() override;
    void form_gone() override;

    QTableView* list_view() const { return table_; }
    // Brings every widget up to date with the model.
    void sync();

  protected:
    void closeEvent(QCloseEvent* e) override;
    void reject() override;
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    // Files dropped from the file manager are added to the archive.
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

  private:
    void build();
    void make_list(const platform::forms::Control& c);
    void sync_list(const platform::forms::Control& c);
    void selection_from_view();
    // The controls placed for the smallest window, moved and stretched for this size:
    // the list grows, the rows below it follow the bottom, the right column the right.
    void lay_out();
    void show_context_menu(const QPoint& at);
    // Entries dragged out to the file manager: extracted to a private folder first,
    // then handed over as files.
    void drag_entries_out();
    // Runs the person's action on the model, then shows what it changed.
    void act(const std::function<void()>& action);

    frmZipShell* form_;
    std::unique_ptr<platform::forms::qt::FormWidgets> widgets_;
    std::map<std::string, QRect> placed_;  // each widget's place in the smallest window
    QPoint drag_from_;
    bool drag_armed_ = false;
    QTableView* table_ = nullptr;
    EntryListModel* model_ = nullptr;
    std::uint64_t shown_generation_ = UINT64_MAX;
    bool syncing_ = false;
    int busy_ = 0;
};

}  // namespace trimview::app
