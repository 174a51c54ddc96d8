/*
 * Builds the reminder dialog and keeps it in step with the application's due reminders. sync
 * rebuilds the list from desktop_.app().due_reminders(), each row carrying its reminder's number
 * under kNumberRole, and every button acts on the number of the current row. Dismiss and Snooze go
 * through desktop_.act; Open looks the number up again among the due reminders and opens its item.
 * The window keeps no reminder of its own: the list is whatever the last sync found.
 */
#include "host/gui/reminder_window.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <chrono>

#include "host/gui/desktop.h"
#include "host/store/text_util.h"
#include "platform/base/format.h"

namespace mailhost::gui {

namespace {
// Rows keep the reminder's number here; chosen_number returns 0 when no row is current, and
// dismiss and snooze read 0 as no choice.
constexpr int kNumberRole = Qt::UserRole;
}

ReminderWindow::ReminderWindow(Desktop& desktop) : desktop_(desktop) {
    setObjectName("reminders");
    setWindowTitle("Reminders");
    resize(460, 260);
    list_ = new QListWidget;
    list_->setObjectName("due");
    minutes_ = new QComboBox;
    minutes_->setObjectName("snoozeMinutes");
    // Each entry's data is its length in minutes, which snooze reads back: 5 shows "5 minutes",
    // 240 shows "4 hour(s)", 1440 shows "1 day".
    for (int m : {5, 10, 15, 30, 60, 240, 1440})
        minutes_->addItem(m < 60     ? QString::number(m) + " minutes"
                          : m < 1440 ? QString::number(m / 60) + " hour(s)"
                                     : QString("1 day"),
                          m);
    minutes_->setCurrentIndex(0);
    dismiss_ = new QPushButton("&Dismiss");
    dismiss_->setObjectName("dismiss");
    snooze_ = new QPushButton("&Snooze");
    snooze_->setObjectName("snooze");
    open_ = new QPushButton("&Open Item");
    open_->setObjectName("open");
    auto* snooze_label = new QLabel("Click Snooze to be reminded again in:");
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(open_);
    buttons->addStretch();
    buttons->addWidget(dismiss_);
    auto* again = new QHBoxLayout;
    again->addWidget(minutes_, 1);
    again->addWidget(snooze_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list_, 1);
    layout->addLayout(buttons);
    layout->addWidget(snooze_label);
    layout->addLayout(again);
    setTabOrder(list_, open_);
    setTabOrder(open_, dismiss_);
    setTabOrder(dismiss_, minutes_);
    setTabOrder(minutes_, snooze_);
    // Enter in the dialog presses Snooze.
    snooze_->setDefault(true);
    connect(dismiss_, &QPushButton::clicked, this, [this] { dismiss(); });
    connect(snooze_, &QPushButton::clicked, this, [this] { snooze(); });
    // A row holds only a number, so the item is found by matching it against the reminders due
    // now; a number no longer due opens nothing.
    connect(open_, &QPushButton::clicked, this, [this] {
        const int number = chosen_number();
        for (const auto& r : desktop_.app().due_reminders())
            if (r.number == number) desktop_.open_item(r.item);
    });
    // Double-clicking a row or pressing Enter on it acts as Open.
    connect(list_, &QListWidget::itemActivated, open_, &QPushButton::click);
}

void ReminderWindow::sync() {
    // The current number is read before the list is cleared, so the same reminder stays chosen
    // after the rebuild if it is still due.
    const int chosen = chosen_number();
    list_->clear();
    for (const auto& r : desktop_.app().due_reminders()) {
        auto* row = new QListWidgetItem(
            QString::fromStdString(r.subject + "    due " + platform::format_general_date(r.due)),
            list_);
        row->setData(kNumberRole, r.number);
        if (r.number == chosen) list_->setCurrentItem(row);
    }
    // Otherwise the first row is chosen, so the buttons have a target whenever any reminder waits.
    if (!list_->currentItem() && list_->count()) list_->setCurrentRow(0);
    const bool any = list_->count() > 0;
    for (QPushButton* b : {dismiss_, snooze_, open_}) b->setEnabled(any);
    // The title counts the rows: "1 Reminder", "3 Reminders", "0 Reminders".
    setWindowTitle(QString::number(list_->count()) + " Reminder" +
                   (list_->count() == 1 ? "" : "s"));
}

int ReminderWindow::chosen_number() const {
    const QListWidgetItem* row = list_->currentItem();
    return row ? row->data(kNumberRole).toInt() : 0;
}

void ReminderWindow::dismiss() {
    const int number = chosen_number();
    // With no row current the number is 0 and nothing is done.
    if (number) desktop_.act([&] { desktop_.app().dismiss_reminder(number); });
}

void ReminderWindow::snooze() {
    const int number = chosen_number();
    // The length comes from the entry's data, not its shown text.
    const auto minutes = std::chrono::minutes(minutes_->currentData().toInt());
    if (number)
        desktop_.act([&] { desktop_.app().snooze_reminder(number, minutes, desktop_.now()); });
}

}  // namespace mailhost::gui
