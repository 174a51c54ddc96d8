#pragma once
// frmZipShell in a Qt window: each control of the model as its widget at the model's
// place, the list as a table view over EntryListModel. The person's actions go to the
// model through the form's actions; afterwards, and whenever the model asks (a status
// bar during a long job), the widgets are brought up to date with it.
#include <QDialog>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "platform/forms/form.h"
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

  private:
    void build();
    QWidget* make_widget(const platform::forms::Control& c);
    void make_list(const platform::forms::Control& c);
    void sync_control(const platform::forms::Control& c, QWidget* w);
    void sync_list(const platform::forms::Control& c);
    void selection_from_view();
    // Runs the person's action on the model, then shows what it changed.
    void act(const std::function<void()>& action);

    frmZipShell* form_;
    std::map<std::string, QWidget*> widgets_;
    QTableView* table_ = nullptr;
    EntryListModel* model_ = nullptr;
    std::uint64_t shown_generation_ = UINT64_MAX;
    bool syncing_ = false;
    int busy_ = 0;
};

}  // namespace trimview::app
