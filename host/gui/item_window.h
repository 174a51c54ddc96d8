#pragma once
// The window of an inspector: the item's fields as its kind has them (mail and posts:
// To, Cc, Subject, body; tasks: due date, complete; appointments: attendees; all: a
// reminder), its attachments (added with a file dialog or dropped from the file
// manager, removed), Send, Save and Close, and the inspector's command bars with the
// add-ins' buttons.
#include <QDateTime>
#include <QMainWindow>
#include <memory>
#include <string>
#include <vector>

#include "host/model/object_model.h"

class QCheckBox;
class QDateTimeEdit;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace mailhost::gui {

class CommandBarView;
class Desktop;

class ItemWindow : public QMainWindow {
  public:
    ItemWindow(Desktop& desktop, std::shared_ptr<InspectorImpl> inspector);

    std::shared_ptr<InspectorImpl> inspector() const { return inspector_; }
    std::shared_ptr<ItemImpl> item() const { return inspector_->item(); }
    CommandBarView& bars() const { return *bars_; }
    void sync();

    // What the buttons do; the tests press the buttons themselves.
    void add_files(const std::vector<std::string>& paths);
    void send();
    // A post goes into its folder, and the window closes.
    void post();
    void save();
    // Writes what the person typed into the item (only what changed).
    void commit();

    QLineEdit* to_field() const { return to_; }
    QLineEdit* subject_field() const { return subject_; }
    QListWidget* attachment_list() const { return attachments_; }
    QAction* send_action() const { return send_; }

    // The person turned to this window: the model's active inspector follows.
    void make_active();

  protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void build_form();
    void load_fields();
    void fill_attachments();
    void remove_attachment();
    bool has_edits() const;

    Desktop& desktop_;
    std::shared_ptr<InspectorImpl> inspector_;
    long item_class_;
    CommandBarView* bars_ = nullptr;
    QAction* send_ = nullptr;
    QAction* save_action_ = nullptr;
    QAction* close_ = nullptr;
    QLineEdit* to_ = nullptr;
    QLineEdit* cc_ = nullptr;
    QLineEdit* subject_ = nullptr;
    QCheckBox* reminder_ = nullptr;
    QDateTimeEdit* reminder_time_ = nullptr;
    QDateTimeEdit* due_ = nullptr;
    QCheckBox* complete_ = nullptr;
    QPlainTextEdit* body_ = nullptr;
    QListWidget* attachments_ = nullptr;
    QPushButton* attach_ = nullptr;
    QPushButton* remove_ = nullptr;
    // What the fields held when they were filled from the item.
    std::string loaded_;
    std::string fields_state() const;
    bool html_only_ = false;
    QDateTime loaded_due_;
};

}  // namespace mailhost::gui
