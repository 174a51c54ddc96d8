#pragma once
// The reminder window: every reminder that fell due and waits for the person, in the
// order they fell due, with Dismiss, Snooze and Open. A reminder leaves only by the
// person's answer (or when its task was completed elsewhere): closing the window
// leaves them waiting, and the next one due brings it back.
#include <QDialog>

class QComboBox;
class QListWidget;
class QPushButton;

namespace mailhost::gui {

class Desktop;

class ReminderWindow : public QDialog {
  public:
    explicit ReminderWindow(Desktop& desktop);
    // Lists what waits now.
    void sync();
    QListWidget* list() const { return list_; }
    void dismiss();
    void snooze();

  private:
    int chosen_number() const;
    Desktop& desktop_;
    QListWidget* list_;
    QComboBox* minutes_;
    QPushButton* dismiss_;
    QPushButton* snooze_;
    QPushButton* open_;
};

}  // namespace mailhost::gui
