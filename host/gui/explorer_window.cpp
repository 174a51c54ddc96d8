/*
 * Shows the host's main window: a folder tree of every store in the profile under a Today row, the
 * message list of the chosen folder, a reading pane with the message's attachments, and the
 * explorer's command bars. Each folder row carries raw pointers to its store and folder node, and
 * listed_ follows the list's top-level rows in the same order, so a row's index names its item.
 * Desktop calls sync, which redraws the bars, rebuilds the list only when the folder's file paths
 * changed and recounts every folder on every eighth call. The person's actions run through
 * Desktop::act, so failures are reported and the windows resync afterwards.
 */
#include "host/gui/explorer_window.h"

#include <unistd.h>
#include <QCloseEvent>
#include <QDateTime>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QMenuBar>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>

#include "host/gui/command_bar_view.h"
#include "host/gui/desktop.h"
#include "host/gui/faces.h"
#include "host/gui/mail_view.h"
#include "host/gui/message_summary.h"
#include "host/store/text_util.h"
#include "platform/base/format.h"
#include "platform/system/launch_kind.h"
#include "platform/system/system.h"

namespace mailhost::gui {

namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// What a row of the folder tree stands for.
constexpr int kStoreRole = Qt::UserRole;
// A store's top row holds its root node here, so every row but Today has both pointers, and code
// that finds either one null treats the row as no folder.
constexpr int kFolderRole = Qt::UserRole + 1;
// Set only on the Today row; folder_chosen and show_today look for it.
constexpr int kTodayRole = Qt::UserRole + 2;
// The picture of the attachment column.
constexpr int kAttachmentFace = 1079;

// The order follows the header labels set in the constructor; kMark holds only the attachment
// picture.
enum Column { kMark, kFrom, kSubject, kReceived, kSize };

// A message's date in the person's time and short form; as it stands when it is none
// that mail dates are written in.
QString date_text(const std::string& header) {
    // simplified folds line breaks and runs of spaces in the header before the RFC 2822 parse.
    const QDateTime t = QDateTime::fromString(q(header).simplified(), Qt::RFC2822Date);
    return t.isValid() ? QLocale().toString(t.toLocalTime(), QLocale::ShortFormat) : q(header);
}

}  // namespace

ExplorerWindow::ExplorerWindow(Desktop& desktop, std::shared_ptr<ExplorerImpl> explorer)
    : desktop_(desktop), explorer_(std::move(explorer)) {
    setObjectName("explorer");
    setWindowTitle("Trimly Mail");

    folders_ = new QTreeWidget;
    folders_->setObjectName("folders");
    // Name, unread and total; update_counts fills the last two.
    folders_->setColumnCount(3);
    folders_->setHeaderLabels({"Folder", "Unread", "Total"});
    folders_->header()->setStretchLastSection(false);
    folders_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    folders_->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    folders_->header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);

    messages_ = new QTreeWidget;
    messages_->setObjectName("messages");
    messages_->setRootIsDecorated(false);
    messages_->setColumnCount(5);
    messages_->setHeaderLabels({"", "From", "Subject", "Received", "Size"});
    messages_->headerItem()->setIcon(kMark, face_icon(kAttachmentFace));
    messages_->headerItem()->setToolTip(kMark, "Attachments");
    // Several messages can be picked; all of them go to the explorer, but the pane shows one only.
    messages_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    messages_->header()->setSectionResizeMode(kMark, QHeaderView::ResizeToContents);
    messages_->header()->resizeSection(kFrom, 180);
    messages_->header()->resizeSection(kSubject, 280);
    messages_->header()->resizeSection(kReceived, 150);

    header_ = new QLabel;
    header_->setObjectName("header");
    header_->setTextFormat(Qt::PlainText);
    header_->setWordWrap(true);
    body_ = new MailView;
    body_->setObjectName("body");
    attachments_ = new QListWidget;
    attachments_->setObjectName("attachments");
    attachments_->setFlow(QListView::LeftToRight);
    attachments_->setMaximumHeight(56);
    save_ = new QPushButton("Save &As...");
    save_->setObjectName("saveAttachment");
    open_ = new QPushButton("O&pen");
    open_->setObjectName("openAttachment");
    auto* attachment_row = new QHBoxLayout;
    attachment_row->addWidget(attachments_, 1);
    attachment_row->addWidget(save_);
    attachment_row->addWidget(open_);
    auto* pane = new QWidget;
    auto* pane_layout = new QVBoxLayout(pane);
    pane_layout->setContentsMargins(0, 0, 0, 0);
    pane_layout->addWidget(header_);
    pane_layout->addWidget(body_, 1);
    pane_layout->addLayout(attachment_row);

    auto* list_and_pane = new QSplitter(Qt::Vertical);
    list_and_pane->addWidget(messages_);
    list_and_pane->addWidget(pane);
    today_ = new MailView;
    today_->setObjectName("today");
    right_ = new QStackedWidget;
    // Page 0 is the list with its pane and page 1 the Today page; folder_chosen switches back with
    // index 0.
    right_->addWidget(list_and_pane);
    right_->addWidget(today_);
    auto* split = new QSplitter;
    split->addWidget(folders_);
    split->addWidget(right_);
    split->setStretchFactor(1, 1);
    split->setSizes({240, 760});
    setCentralWidget(split);
    // Keyboard order: the folders, the list, the message, its attachments.
    setTabOrder(folders_, messages_);
    setTabOrder(messages_, body_);
    setTabOrder(body_, attachments_);
    setTabOrder(attachments_, save_);
    setTabOrder(save_, open_);

    // build_menus sets tools_, which the bar hooks below need, and fill_tree must come before
    // show_folder, which searches the tree's rows.
    build_menus();
    fill_tree();

    connect(folders_, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* node) { folder_chosen(node); });
    connect(messages_, &QTreeWidget::itemSelectionChanged, this, [this] { selection_changed(); });
    // Activating a row (double-click or Enter) opens its item in a window of its own.
    auto open_current = [this] {
        if (auto item = current_item()) desktop_.open_item(item);
    };
    connect(messages_, &QTreeWidget::itemActivated, this, open_current);
    connect(save_, &QPushButton::clicked, this, [this] { save_attachment(); });
    connect(open_, &QPushButton::clicked, this, [this] { open_attachment(); });
    connect(attachments_, &QListWidget::itemActivated, this, [this] { open_attachment(); });

    CommandBarView::Hooks hooks;
    auto* new_mail = new QAction(face_icon(1757), "&New", this);
    new_mail->setObjectName("newMail");
    new_mail->setToolTip("New mail message");
    connect(new_mail, &QAction::triggered, this, [this] { desktop_.new_item(th::olMailItem); });
    // The window's own New action goes at the head of the Standard bar, before the add-ins'
    // controls.
    hooks.leading["Standard"] = {new_mail};
    // What the add-ins put on the menu bar shows in the Tools menu.
    hooks.menus["Menu Bar"] = tools_;
    // After a bar click the whole desktop resyncs, since the add-in may have changed any window.
    hooks.clicked = [this] { desktop_.sync(); };
    hooks.failed = [this](const std::string& text) { desktop_.report(text); };
    bars_ = new CommandBarView(*this, desktop_.app(), desktop_.app().explorer_bars(), hooks);

    // A folder the tree does not have leaves the list empty, as show_folder then finds no row.
    show_folder(explorer_->CurrentFolder()->StoreID(), explorer_->CurrentFolder()->EntryID());
}

void ExplorerWindow::build_menus() {
    QMenu* file = menuBar()->addMenu("&File");
    struct New {
        const char* text;
        int type;
        const char* key;
    };
    for (const New& n :
         {New{"New &Mail Message", th::olMailItem, "Ctrl+N"},
          New{"New &Post in This Folder", th::olPostItem, ""}, New{"New &Task", th::olTaskItem, ""},
          New{"New &Appointment", th::olAppointmentItem, ""}}) {
        QAction* a = file->addAction(n.text);
        // An empty key string means the entry has no shortcut.
        if (*n.key) a->setShortcut(QKeySequence(n.key));
        // Copied so that the lambda captures the type by value, not the loop's element.
        const int type = n.type;
        connect(a, &QAction::triggered, this, [this, type] { desktop_.new_item(type); });
    }
    file->addSeparator();
    QAction* quit = file->addAction("E&xit");
    quit->setShortcut(QKeySequence::Quit);
    // Exit goes through close so that closeEvent asks the item windows first.
    connect(quit, &QAction::triggered, this, [this] { close(); });

    QMenu* view = menuBar()->addMenu("&View");
    QAction* today = view->addAction("&Today");
    connect(today, &QAction::triggered, this, [this] { show_today(); });
    QAction* refresh = view->addAction("&Refresh");
    refresh->setShortcut(QKeySequence::Refresh);
    connect(refresh, &QAction::triggered, this, [this] {
        // Clearing the signature makes fill_list rebuild even when no file came or went.
        listed_signature_.clear();
        sync();
    });

    QMenu* tools = menuBar()->addMenu("&Tools");
    // Kept for the bar hooks: the Menu Bar's controls are added after the separator below.
    tools_ = tools;
    QAction* reminders = tools->addAction("&Reminders");
    connect(reminders, &QAction::triggered, this,
            [this] { desktop_.act([this] { desktop_.app().fire_reminders(desktop_.now()); }); });
    QAction* options = tools->addAction("&Options...");
    connect(options, &QAction::triggered, this, [this] { desktop_.open_options(); });
    tools->addSeparator();
}

// Rebuilds the tree from scratch, so every row's pointers come from the profile as it stands now.
void ExplorerWindow::fill_tree() {
    folders_->clear();
    auto* today = new QTreeWidgetItem(folders_, {"Today"});
    today->setData(0, kTodayRole, true);
    for (auto& store : desktop_.app().profile().stores()) {
        auto* top = new QTreeWidgetItem(folders_, {q(store->info().display_name)});
        top->setData(0, kStoreRole, QVariant::fromValue<quintptr>(quintptr(store.get())));
        top->setData(0, kFolderRole, QVariant::fromValue<quintptr>(quintptr(&store->root())));
        // An explicit stack walks each store's folders depth-first; rows are still added under
        // their parent in the order of its children.
        std::vector<std::pair<FolderNode*, QTreeWidgetItem*>> todo{{&store->root(), top}};
        while (!todo.empty()) {
            auto [node, row] = todo.back();
            todo.pop_back();
            for (auto& child : node->children) {
                auto* c = new QTreeWidgetItem(row, {q(child->name)});
                c->setData(0, kStoreRole, QVariant::fromValue<quintptr>(quintptr(store.get())));
                c->setData(0, kFolderRole, QVariant::fromValue<quintptr>(quintptr(child.get())));
                todo.emplace_back(child.get(), c);
            }
        }
        top->setExpanded(true);
    }
    update_counts();
}

void ExplorerWindow::update_counts() {
    // The iterator visits nested rows too, so every folder in every store is counted.
    for (QTreeWidgetItemIterator it(folders_); *it; ++it) {
        QTreeWidgetItem* row = *it;
        auto* store = reinterpret_cast<MailStore*>(row->data(0, kStoreRole).value<quintptr>());
        auto* node = reinterpret_cast<FolderNode*>(row->data(0, kFolderRole).value<quintptr>());
        if (!store || !node) continue;
        long unread = 0, total = 0;
        for (const MessageFile& f : store->list(*node, false)) {
            ++total;
            if (store->is_unread(f)) ++unread;
        }
        // With unread mail a folder shows the number and a bold name: 1 unread of 3 gives "1",
        // "3"; none unread leaves the column blank.
        row->setText(1, unread ? QString::number(unread) : QString());
        row->setText(2, QString::number(total));
        QFont font = row->font(0);
        font.setBold(unread > 0);
        row->setFont(0, font);
        row->setFont(1, font);
    }
}

bool ExplorerWindow::show_folder(const std::string& store_id, const std::string& folder_id) {
    for (QTreeWidgetItemIterator it(folders_); *it; ++it) {
        auto* store = reinterpret_cast<MailStore*>((*it)->data(0, kStoreRole).value<quintptr>());
        auto* node = reinterpret_cast<FolderNode*>((*it)->data(0, kFolderRole).value<quintptr>());
        if (store && node && store->info().id == store_id && node->id == folder_id) {
            // setCurrentItem reaches folder_chosen through the signal only when the row changes;
            // the direct call covers a row that is already current, and a second call for the same
            // folder returns early.
            folders_->setCurrentItem(*it);
            folder_chosen(*it);
            return true;
        }
    }
    return false;
}

void ExplorerWindow::show_today() {
    for (QTreeWidgetItemIterator it(folders_); *it; ++it)
        if ((*it)->data(0, kTodayRole).toBool()) {
            // When Today is already the current row, no signal comes and the page is not drawn
            // again.
            folders_->setCurrentItem(*it);
            return;
        }
}

void ExplorerWindow::folder_chosen(QTreeWidgetItem* row) {
    if (!row) return;
    if (row->data(0, kTodayRole).toBool()) {
        // The explorer leaves its folder, so the add-ins see that no folder is shown.
        desktop_.act([this] { explorer_->show_non_folder_view(); });
        ApplicationImpl& app = desktop_.app();
        auto inbox = app.default_folder(th::olFolderInbox);
        long unread = 0;
        for (const MessageFile& f : inbox->store()->list(*inbox->node(), false))
            if (inbox->store()->is_unread(f)) ++unread;
        // The page is built as HTML, and subjects and dates are escaped so that no text of a
        // reminder can add markup.
        QString page = "<h2>Today</h2><p>" + QString::number(unread) +
                       " unread message(s) in the Inbox.</p><h3>Reminders waiting</h3><ul>";
        for (const auto& r : app.due_reminders())
            page += "<li>" + q(r.subject).toHtmlEscaped() + ", due " +
                    q(platform::format_general_date(r.due)).toHtmlEscaped() + "</li>";
        if (app.due_reminders().empty()) page += "<li>none</li>";
        today_->setHtml(page + "</ul>");
        right_->setCurrentWidget(today_);
        // With no folder shown, fill_list and listing_signature do nothing, and a later return to
        // the same folder is not taken for no change.
        shown_store_ = nullptr;
        shown_folder_ = nullptr;
        return;
    }
    auto* store = reinterpret_cast<MailStore*>(row->data(0, kStoreRole).value<quintptr>());
    auto* node = reinterpret_cast<FolderNode*>(row->data(0, kFolderRole).value<quintptr>());
    if (!store || !node) return;
    right_->setCurrentIndex(0);
    // Choosing the folder already shown only brings the list page back.
    if (store == shown_store_ && node == shown_folder_) return;
    ApplicationImpl& app = desktop_.app();
    desktop_.act([&] { explorer_->set_CurrentFolder(app.folder(store, node)); });
    // A handler of the switch may have refused it: the list shows where the explorer is.
    auto now = std::dynamic_pointer_cast<FolderImpl>(explorer_->CurrentFolder());
    // When the current folder is not a FolderImpl, the row chosen stands for it.
    shown_store_ = now ? now->store() : store;
    shown_folder_ = now ? now->node() : node;
    listed_signature_.clear();
    fill_list();
}

std::string ExplorerWindow::listing_signature() const {
    // Nothing shown (the Today page) gives an empty signature.
    if (!shown_store_ || !shown_folder_) return {};
    std::string s;
    for (const MessageFile& f : shown_store_->list(*shown_folder_, false))
        s += f.path.string() + '\n';
    return s;
}

void ExplorerWindow::fill_list() {
    if (!shown_store_ || !shown_folder_) return;
    const std::string signature = listing_signature();
    // Called on every sync, so an unchanged folder costs one listing and no redraw.
    if (signature == listed_signature_) return;
    listed_signature_ = signature;
    // What came or went changes the folder's counts too.
    update_counts();
    // The selection is kept by entry ID and read before the clear, while the row indexes still map
    // into the old listed_.
    std::vector<std::string> selected;
    for (auto* row : messages_->selectedItems())
        selected.push_back(
            listed_[static_cast<size_t>(messages_->indexOfTopLevelItem(row))]->EntryID());
    messages_->clear();
    listed_.clear();
    ApplicationImpl& app = desktop_.app();
    for (const MessageFile& f : shown_store_->list(*shown_folder_, false)) {
        auto item = app.item_for(shown_store_, shown_folder_, f);
        if (!item) continue;  // not a message: reported by the store, left alone
        const auto& message = item->data();
        // The row is made only after the check above, so rows and listed_ keep the same indexes.
        auto* row = new QTreeWidgetItem(messages_);
        if (!message.attachments.empty()) {
            row->setIcon(kMark, face_icon(kAttachmentFace));
            row->setToolTip(kMark, QString::number(message.attachments.size()) + " attachment(s)");
        }
        // A message the program made itself (an add-in's log) names whom it is from.
        const std::string from = message.header("From");
        row->setText(kFrom, q(from.empty() ? item->SentOnBehalfOfName() : from));
        row->setText(kSubject, q(item->Subject()));
        row->setText(kReceived, date_text(message.header("Date")));
        // The tooltip keeps the header as written, next to the local short date in the column.
        row->setToolTip(kReceived, q(message.header("Date")));
        row->setText(kSize, q(size_text(file_size(f))));
        row->setTextAlignment(kSize, Qt::AlignRight | Qt::AlignVCenter);
        if (shown_store_->is_unread(f)) {
            QFont font = row->font(kSubject);
            font.setBold(true);
            // The mark column has no text, so only From to Size turn bold.
            for (int c = kFrom; c <= kSize; ++c) row->setFont(c, font);
        }
        listed_.push_back(item);
        if (std::find(selected.begin(), selected.end(), item->EntryID()) != selected.end())
            row->setSelected(true);
    }
    // Without an earlier selection the pane is emptied, as no row stands for it.
    if (selected.empty()) show_item(nullptr);
}

std::shared_ptr<ItemImpl> ExplorerWindow::current_item() const {
    QTreeWidgetItem* row = messages_->currentItem();
    // The current row counts only when it is selected; otherwise the first selected row is used,
    // and no row or an index beyond listed_ gives null.
    if (!row || !row->isSelected()) {
        auto rows = messages_->selectedItems();
        row = rows.isEmpty() ? nullptr : rows.front();
    }
    const int i = row ? messages_->indexOfTopLevelItem(row) : -1;
    return i >= 0 && static_cast<size_t>(i) < listed_.size() ? listed_[static_cast<size_t>(i)]
                                                             : nullptr;
}

void ExplorerWindow::selection_changed() {
    std::vector<std::shared_ptr<ItemImpl>> picked;
    for (auto* row : messages_->selectedItems()) {
        const int i = messages_->indexOfTopLevelItem(row);
        // The index check keeps a row that has no entry in listed_ from being read.
        if (i >= 0 && static_cast<size_t>(i) < listed_.size())
            picked.push_back(listed_[static_cast<size_t>(i)]);
    }
    explorer_->select(picked);
    show_item(picked.size() == 1 ? picked.front() : nullptr);
    // Only a single message shown in the pane is marked read, and only while the store still calls
    // its file unread.
    if (picked.size() == 1 && picked.front()->file() && picked.front()->store() &&
        picked.front()->store()->is_unread(*picked.front()->file())) {
        // Shown in the reading pane is read, as in every mail program.
        desktop_.act([&] { picked.front()->mark_read(); });
        // With one message picked, this is its row.
        QTreeWidgetItem* row = messages_->selectedItems().front();
        QFont font = row->font(kSubject);
        font.setBold(false);
        for (int c = kFrom; c <= kSize; ++c) row->setFont(c, font);
        // Marking read may change what the store lists; taking the signature again keeps the next
        // sync from rebuilding the list for that alone.
        listed_signature_ = listing_signature();
        update_counts();
    }
}

void ExplorerWindow::show_item(const std::shared_ptr<ItemImpl>& item) {
    // The attachment list and buttons are reset first, so a null item leaves nothing to save or
    // open.
    attachments_->clear();
    save_->setEnabled(false);
    open_->setEnabled(false);
    if (!item) {
        header_->clear();
        body_->clear();
        return;
    }
    const auto& message = item->data();
    header_->setText(q("From: " + message.header("From") + "\nTo: " + message.header("To") +
                       "\nSubject: " + item->Subject() + "\nDate: " + message.header("Date")));
    // An HTML body is shown in preference to the plain one.
    if (!message.html.empty())
        body_->setHtml(q(message.html));
    else
        body_->setPlainText(q(message.body));
    for (const auto& a : message.attachments)
        attachments_->addItem(q(a.shown_name() + " (" +
                                size_text(static_cast<std::uint64_t>(std::max(0L, a.size()))) +
                                ")"));
    // The first attachment is selected at once, so Save and Open work without a click in the list.
    if (!message.attachments.empty()) attachments_->setCurrentRow(0);
    save_->setEnabled(!message.attachments.empty());
    open_->setEnabled(!message.attachments.empty());
}

void ExplorerWindow::save_attachment() {
    auto item = current_item();
    const int row = attachments_->currentRow();
    if (!item || row < 0) return;
    desktop_.act([&] {
        // The list row is 0-based and the collection 1-based: the second row, 1, is Item(2).
        auto attachment = item->Attachments()->Item(row + 1);
        const QString path = QFileDialog::getSaveFileName(
            this, "Save Attachment",
            q(platform::system::documents_folder() + "/" + attachment->FileName()));
        // A cancelled dialog returns an empty path and nothing is saved.
        if (!path.isEmpty()) attachment->SaveAsFile(path.toStdString());
    });
}

void ExplorerWindow::open_attachment() {
    auto item = current_item();
    const int row = attachments_->currentRow();
    if (!item || row < 0) return;
    desktop_.act([&] {
        auto attachment = item->Attachments()->Item(row + 1);
        // A private folder of the person's, one per opening, so that nothing of another
        // user's can stand in for the file.
        const std::string work = platform::system::temp_folder();
        if (work.empty())
            throw platform::HostError(platform::err::kPathNotFound,
                                      "There is no private folder to open it in.");
        // The process ID and the item's new_key make the folder's name.
        const std::string dir =
            work + "opened-" + std::to_string(::getpid()) + "-" + std::to_string(item->new_key());
        std::error_code ec;
        // create_directory returns false for a folder that is there already, so an opening never
        // reuses a folder.
        if (!std::filesystem::create_directory(dir, ec))
            throw platform::HostError(platform::err::kPermissionDenied,
                                      "The folder " + dir + " is there already.");
        const std::string path = dir + "/" + attachment->FileName();
        attachment->SaveAsFile(path);
        namespace sys = platform::system;
        // Anything that launch_kind does not call a document is saved but not opened; the return
        // leaves only the lambda.
        if (sys::launch_kind(path) != sys::LaunchKind::kDocument) {
            desktop_.report("\"" + attachment->FileName() +
                            "\" is a program or a script and is not opened. Save it and look "
                            "at it first.");
            return;
        }
        auto ui = desktop_.app().UserInterface();
        // A missing shell and a failed open both end in the same report.
        if (!ui->shell || !ui->shell->open_file(path))
            desktop_.report("No program opens \"" + attachment->FileName() + "\".");
    });
}

void ExplorerWindow::sync() {
    bars_->refresh();
    // The list follows the disk (mail delivered, a run of the add-in); the counts of
    // every folder less often, since each means a look at every folder.
    fill_list();
    // Calls come from Desktop's timer and from each act, so the counts are redone on every eighth
    // of both; at 400 ms ticks alone that is every 3.2 s.
    if (++syncs_ % 8 == 0) update_counts();
}

void ExplorerWindow::keep_place() {
    bars_->store_places();
    Profile& profile = desktop_.app().profile();
    // Stored as width x height, as in "1100x720", which Desktop::show reads back when it is larger
    // than 200x150.
    profile.set_setting("window-size", std::to_string(width()) + "x" + std::to_string(height()));
    // On the Today page nothing is shown, so the folder stored earlier is kept.
    if (shown_store_ && shown_folder_)
        profile.set_setting("last-folder", shown_store_->info().id + "/" + shown_folder_->id);
}

void ExplorerWindow::closeEvent(QCloseEvent* event) {
    // The item windows go first, each asking about what is not saved; one the person
    // keeps keeps the program.
    if (!desktop_.close_item_windows()) {
        event->ignore();
        return;
    }
    keep_place();
    event->accept();
    // The place is stored before quit, while the bars and the shown folder still stand.
    desktop_.quit();
}

}  // namespace mailhost::gui
