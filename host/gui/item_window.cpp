/*
 * Edits one item held by an inspector in a window whose form depends on the item's class, which is
 * read once when the window is built. load_fields fills the form from the item and takes a
 * snapshot of all fields; commit writes back only the fields that differ from the item, then takes
 * a new snapshot. has_edits compares the live snapshot with the stored one, and closing uses it to
 * decide whether to ask about saving. Each change to the model runs inside desktop_.act. The
 * command bars are a CommandBarView built after the form, and sync refreshes them.
 */
#include "host/gui/item_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTimeEdit>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTextDocumentFragment>
#include <QUrl>
#include <QVBoxLayout>

#include "host/gui/command_bar_view.h"
#include "host/gui/desktop.h"
#include "host/gui/faces.h"
#include "host/gui/message_summary.h"
#include "host/store/text_util.h"
#include "platform/system/system.h"

namespace mailhost::gui {

namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

QDateTime to_qt(platform::LocalTime t) {
    // Local times are kept without a zone; the edit shows them as they stand.
    return QDateTime::fromSecsSinceEpoch(t.time_since_epoch().count(), Qt::UTC);
}

platform::LocalTime from_qt(const QDateTime& t) {
    return platform::LocalTime(std::chrono::seconds(t.toSecsSinceEpoch()));
}

// The UTC time spec matches to_qt and from_qt, so a stored local time is shown and read back
// without a shift for the machine's zone; the display stops at minutes.
QDateTimeEdit* date_edit(const char* name) {
    auto* e = new QDateTimeEdit;
    e->setObjectName(name);
    e->setTimeSpec(Qt::UTC);
    e->setCalendarPopup(true);
    e->setDisplayFormat("yyyy-MM-dd HH:mm");
    return e;
}

// Mail goes out once: a new message or a draft; a received one is answered, not sent
// again. Appointments and tasks go out as requests, however often.
bool can_send(const ItemImpl& item) {
    // For example, a new mail that has no file yet can be sent. A saved mail in the Inbox cannot,
    // and neither can a mail with no folder, because the type then falls to 0.
    const long cls = item.Class();
    if (cls == th::olAppointment || cls == th::olTask) return true;
    if (cls != th::olMail) return false;
    if (!item.file()) return true;
    const int folder = item.folder() ? item.folder()->default_type : 0;
    return folder == th::olFolderDrafts || folder == th::olFolderOutbox;
}

// Only mail also gets a Cc line (see build_form).
bool takes_recipients(long cls) {
    return cls == th::olMail || cls == th::olAppointment || cls == th::olTask;
}

// Gives the suffix of the window title; mail and any class not listed here read as "Message".
const char* kind_name(long cls) {
    switch (cls) {
        case th::olPost:
            return "Post";
        case th::olTask:
            return "Task";
        case th::olAppointment:
            return "Appointment";
        case th::olMeetingRequest:
            return "Meeting Request";
        case th::olTaskRequest:
            return "Task Request";
        default:
            return "Message";
    }
}

}  // namespace

// The order matters here: build_form makes the widgets that load_fields fills, and sync is called
// only after bars_ exists because it refreshes the bars.
ItemWindow::ItemWindow(Desktop& desktop, std::shared_ptr<InspectorImpl> inspector)
    : desktop_(desktop),
      inspector_(std::move(inspector)),
      item_class_(inspector_->item()->Class()) {
    setObjectName("item");
    setAcceptDrops(true);
    resize(720, 560);

    // Post items reuse this action under a Post label, and its trigger calls post instead of send.
    send_ = new QAction(face_icon(2617), item_class_ == th::olPost ? "&Post" : "&Send", this);
    send_->setObjectName("send");
    send_->setToolTip(item_class_ == th::olAppointment ? "Send the meeting to the attendees"
                      : item_class_ == th::olTask      ? "Send the task to the person in To"
                                                       : "Send");
    send_->setShortcut(QKeySequence("Ctrl+Return"));
    save_action_ = new QAction(face_icon(3), "Sa&ve", this);
    save_action_->setObjectName("save");
    save_action_->setShortcut(QKeySequence::Save);
    save_action_->setToolTip("Save (Ctrl+S)");
    close_ = new QAction("&Close", this);
    close_->setObjectName("close");
    close_->setToolTip("Close (Esc)");
    connect(send_, &QAction::triggered, this, [this] {
        if (item_class_ == th::olPost)
            post();
        else
            send();
    });
    connect(save_action_, &QAction::triggered, this, [this] { save(); });
    connect(close_, &QAction::triggered, this, [this] { close(); });
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, [this] { close(); });

    // Send appears in the File menu and on the Standard bar only for items can_send accepts and
    // for posts.
    const bool sends = can_send(*inspector_->item()) || item_class_ == th::olPost;
    QMenu* file = menuBar()->addMenu("&File");
    if (sends) file->addAction(send_);
    file->addAction(save_action_);
    file->addSeparator();
    file->addAction(close_);
    QMenu* help = menuBar()->addMenu("&Help");

    build_form();
    load_fields();

    // The bar view gets the Send and Save actions for the bar named Standard and our Help menu. A
    // press on a bar button makes this inspector active before the button runs. A click syncs the
    // desktop, and failures go to desktop_.report.
    CommandBarView::Hooks hooks;
    std::vector<QAction*> leading;
    if (sends) leading.push_back(send_);
    leading.push_back(save_action_);
    hooks.leading["Standard"] = leading;
    hooks.menus["Help"] = help;
    hooks.pressed = [this] { make_active(); };
    hooks.clicked = [this] { desktop_.sync(); };
    hooks.failed = [this](const std::string& text) { desktop_.report(text); };
    ApplicationImpl& app = desktop_.app();
    // Word-mail inspectors use the Word bar set; every other inspector uses the inspector bars.
    bars_ = new CommandBarView(
        *this, app, inspector_->IsWordMail() ? app.word_bars() : app.inspector_bars(), hooks);
    sync();
}

void ItemWindow::build_form() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* form = new QFormLayout;
    layout->addLayout(form);
    const long cls = item_class_;
    QWidget* last = nullptr;
    // Links each new widget to the one before it in tab order, so Tab follows the form from top to
    // bottom whatever fields this class has.
    auto chain = [&last](QWidget* w) {
        if (last) setTabOrder(last, w);
        last = w;
    };
    // An appointment gets an Attendees line and a task gets a To line, neither with Cc. A post
    // gets no recipient line at all.
    if (takes_recipients(cls)) {
        to_ = new QLineEdit;
        to_->setObjectName("to");
        form->addRow(cls == th::olAppointment ? "&Attendees:" : "&To:", to_);
        chain(to_);
        if (cls == th::olMail) {
            cc_ = new QLineEdit;
            cc_->setObjectName("cc");
            cc_->setToolTip("Sent as the addresses in To are");
            form->addRow("&Cc:", cc_);
            chain(cc_);
        }
    }
    subject_ = new QLineEdit;
    subject_->setObjectName("subject");
    form->addRow("S&ubject:", subject_);
    chain(subject_);
    if (cls == th::olTask) {
        due_ = date_edit("due");
        form->addRow("&Due:", due_);
        chain(due_);
        complete_ = new QCheckBox("Co&mplete");
        complete_->setObjectName("complete");
        form->addRow("", complete_);
        chain(complete_);
    }
    if (cls == th::olTask || cls == th::olAppointment) {
        reminder_ = new QCheckBox("&Reminder");
        reminder_->setObjectName("reminder");
        reminder_time_ = date_edit("reminderTime");
        auto* row = new QHBoxLayout;
        row->addWidget(reminder_);
        row->addWidget(reminder_time_, 1);
        form->addRow("", row);
        chain(reminder_);
        chain(reminder_time_);
        // toggled fires only on a change, so load_fields sets the first enabled state itself.
        connect(reminder_, &QCheckBox::toggled, reminder_time_, &QWidget::setEnabled);
    }
    body_ = new QPlainTextEdit;
    body_->setObjectName("bodyText");
    body_->setTabChangesFocus(true);
    layout->addWidget(body_, 1);
    chain(body_);

    attachments_ = new QListWidget;
    attachments_->setObjectName("attachments");
    attachments_->setMaximumHeight(72);
    attachments_->setToolTip("Attachments: drop files here, or add them");
    attach_ = new QPushButton("A&ttach File...");
    attach_->setObjectName("attach");
    remove_ = new QPushButton("Re&move");
    remove_->setObjectName("remove");
    auto* row = new QHBoxLayout;
    row->addWidget(attachments_, 1);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(attach_);
    buttons->addWidget(remove_);
    buttons->addStretch();
    row->addLayout(buttons);
    layout->addLayout(row);
    chain(attachments_);
    chain(attach_);
    chain(remove_);
    // Does nothing when the interface offers no file dialog; every file chosen is added in one
    // call.
    connect(attach_, &QPushButton::clicked, this, [this] {
        auto ui = desktop_.app().UserInterface();
        if (!ui->file_dialog) return;
        platform::system::OpenFileRequest request;
        request.title = "Insert File";
        request.multi_select = true;
        add_files(ui->file_dialog->open_files(request));
    });
    connect(remove_, &QPushButton::clicked, this, [this] { remove_attachment(); });
    setCentralWidget(page);
}

// Fields this class lacks are null and skipped. The snapshot is taken last, so has_edits is false
// right after a load; save calls this again to reread the item.
void ItemWindow::load_fields() {
    auto item = this->item();
    if (to_) to_->setText(q(item->To()));
    if (cc_) cc_->setText(q(item->Cc()));
    subject_->setText(q(item->Subject()));
    // A message that came with an HTML body only is read as its text; it is not edited
    // here, so its HTML stays as it came.
    html_only_ = item->Body().empty() && !item->HTMLBody().empty();
    body_->setReadOnly(html_only_);
    body_->setPlainText(html_only_
                            ? QTextDocumentFragment::fromHtml(q(item->HTMLBody())).toPlainText()
                            : q(item->Body()));
    if (due_) {
        // With no due-date field the edit shows the current time, and loaded_due_ keeps that shown
        // value so commit can tell the person never touched it.
        auto due = parse_local_time(item->data().field("due-date"));
        due_->setDateTime(to_qt(due ? *due : desktop_.now()));
        loaded_due_ = due_->dateTime();
    }
    if (complete_) complete_->setChecked(item->Complete());
    if (reminder_) {
        reminder_->setChecked(item->ReminderSet());
        // When no reminder is set, the time shows the current time but stays disabled.
        reminder_time_->setDateTime(
            to_qt(item->ReminderSet() ? item->ReminderTime() : desktop_.now()));
        reminder_time_->setEnabled(item->ReminderSet());
    }
    fill_attachments();
    loaded_ = fields_state();
    const std::string subject = item->Subject();
    setWindowTitle(q((subject.empty() ? "Untitled" : subject) + " - " + kind_name(item_class_)));
}

std::string ItemWindow::fields_state() const {
    // Joins the fields present with the 0x1f separator in a fixed order, so two snapshots match
    // only when every field matches. Attachments are not part of it, because they go to the item
    // at once.
    std::string s = subject_->text().toStdString() + '\x1f' + body_->toPlainText().toStdString();
    if (to_) s += '\x1f' + to_->text().toStdString();
    if (cc_) s += '\x1f' + cc_->text().toStdString();
    if (due_) s += '\x1f' + due_->dateTime().toString(Qt::ISODate).toStdString();
    if (complete_)
        s += complete_->isChecked() ? "\x1f"
                                      "1"
                                    : "\x1f"
                                      "0";
    if (reminder_)
        s += std::string(reminder_->isChecked() ? "\x1f"
                                                  "1"
                                                : "\x1f"
                                                  "0") +
             reminder_time_->dateTime().toString(Qt::ISODate).toStdString();
    return s;
}

bool ItemWindow::has_edits() const {
    return fields_state() != loaded_;
}

// Returns early when nothing changed. Each setter runs only when the form differs from the item,
// so untouched properties are left alone. The body of an HTML-only item is never written. The
// snapshot is renewed so a later close does not ask again.
void ItemWindow::commit() {
    if (!has_edits()) return;
    auto item = this->item();
    if (to_ && to_->text().toStdString() != item->To()) item->set_To(to_->text().toStdString());
    if (cc_ && cc_->text().toStdString() != item->Cc()) item->set_Cc(cc_->text().toStdString());
    if (subject_->text().toStdString() != item->Subject())
        item->set_Subject(subject_->text().toStdString());
    if (!html_only_ && body_->toPlainText().toStdString() != item->Body())
        item->set_Body(body_->toPlainText().toStdString());
    // A due date is the person's choice: one never touched is not written.
    if (due_ && (due_->dateTime() != loaded_due_ || !item->data().field("due-date").empty()))
        item->data().set_field("due-date", format_local_time(from_qt(due_->dateTime())));
    if (complete_ && complete_->isChecked() != item->Complete())
        item->set_Complete(complete_->isChecked());
    if (reminder_) {
        if (reminder_->isChecked() != item->ReminderSet())
            item->set_ReminderSet(reminder_->isChecked());
        // The reminder time is written whenever the box is checked, even when it is unchanged.
        if (reminder_->isChecked()) item->set_ReminderTime(from_qt(reminder_time_->dateTime()));
    }
    loaded_ = fields_state();
}

void ItemWindow::fill_attachments() {
    attachments_->clear();
    for (const auto& a : item()->data().attachments)
        attachments_->addItem(q(a.shown_name() + " (" +
                                size_text(static_cast<std::uint64_t>(std::max(0L, a.size()))) +
                                ")"));
    remove_->setEnabled(attachments_->count() > 0);
}

// The list is refilled after act returns, so it shows whatever the item ended up holding.
void ItemWindow::add_files(const std::vector<std::string>& paths) {
    desktop_.act([&] {
        auto attachments = item()->Attachments();
        for (const std::string& p : paths) attachments->Add(p);
    });
    fill_attachments();
}

void ItemWindow::remove_attachment() {
    const int row = attachments_->currentRow();
    if (row < 0) return;
    // The list row counts from 0 and the collection's Item counts from 1: row 0 deletes Item(1).
    desktop_.act([&] { item()->Attachments()->Item(row + 1)->Delete(); });
    fill_attachments();
}

// make_active comes first so the application sees this inspector as the active one while the item
// is committed and sent.
void ItemWindow::send() {
    desktop_.act([this] {
        make_active();
        commit();
        auto item = this->item();
        // What the window shows in Cc is what goes, also when it came with the message.
        if (cc_) item->set_Cc(cc_->text().toStdString());
        item->Send();
        // Started for this one message: the host ends once it has gone.
        ApplicationImpl& app = desktop_.app();
        // Quits only in send-to mode, and only when no inspector or explorer is left open.
        if (app.send_to_mode && app.inspectors().empty() && app.explorers().empty()) app.quit();
    });
}

// posted is set only when commit and Save both ran to their end inside act. The inspector is
// closed only then, so a failed save leaves the window open.
void ItemWindow::post() {
    bool posted = false;
    desktop_.act([&] {
        commit();
        item()->Save();
        posted = true;
    });
    if (posted) desktop_.act([this] { inspector_->Close(th::olDiscard); });
}

// Reloading afterwards renews the snapshot and the title from what the item now holds.
void ItemWindow::save() {
    desktop_.act([this] {
        commit();
        item()->Save();
    });
    load_fields();
}

// Only the counts are compared, so an attachment replaced one for one is not shown until the list
// is refilled elsewhere.
void ItemWindow::sync() {
    if (inspector_->closed()) return;
    bars_->refresh();
    // An add-in may have changed the attachments (or the item) behind the window.
    if (attachments_->count() != static_cast<int>(item()->data().attachments.size()))
        fill_attachments();
}

// When the inspector is already closed or the application is not running, the window closes
// without asking. Without a message box the answer counts as No, so edits are dropped. Bar places
// are stored before the inspector is closed.
void ItemWindow::closeEvent(QCloseEvent* event) {
    if (!inspector_->closed() && desktop_.app().running()) {
        if (has_edits()) {
            auto ui = desktop_.app().UserInterface();
            namespace sys = platform::system;
            const int answer =
                ui->message_box
                    ? ui->message_box->show("Do you want to save changes?",
                                            sys::vbYesNoCancel | sys::vbExclamation, "Trimly Mail")
                    : sys::vbNo;
            if (answer == sys::vbCancel) {
                event->ignore();
                return;
            }
            if (answer == sys::vbYes) save();
        }
        bars_->store_places();
        desktop_.act([this] { inspector_->Close(th::olDiscard); });
    }
    event->accept();
}

void ItemWindow::make_active() {
    if (!inspector_->closed()) desktop_.app().activate_inspector(*inspector_);
}

// Activating the window by any means makes its inspector the application's active one.
bool ItemWindow::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate) make_active();
    return QMainWindow::event(event);
}

// Any drag that carries URLs is accepted here; dropEvent keeps only local files and ignores a drop
// that has none.
void ItemWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void ItemWindow::dropEvent(QDropEvent* event) {
    std::vector<std::string> paths;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
    if (paths.empty()) return;
    add_files(paths);
    event->acceptProposedAction();
}

}  // namespace mailhost::gui
