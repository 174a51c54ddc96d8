#pragma once
// The main window: the folder tree of every store with unread and total counts (and the
// "Today" overview, a view that is no folder), the message list of the folder shown,
// the reading pane with the body and the attachments, and the explorer's command bars.
#include <QMainWindow>
#include <memory>
#include <string>
#include <vector>

#include "host/model/object_model.h"

class QLabel;
class QListWidget;
class QMenu;
class QPushButton;
class QStackedWidget;
class QTextBrowser;
class QTreeWidget;
class QTreeWidgetItem;

namespace mailhost::gui {

class CommandBarView;
class Desktop;

class ExplorerWindow : public QMainWindow {
  public:
    ExplorerWindow(Desktop& desktop, std::shared_ptr<ExplorerImpl> explorer);

    std::shared_ptr<ExplorerImpl> explorer() const { return explorer_; }
    CommandBarView& bars() const { return *bars_; }
    // Brings the bars, the counts and the list up to date with the model and the disk.
    void sync();
    // Shows a folder as a click on it in the tree does; false when the tree has none.
    bool show_folder(const std::string& store_id, const std::string& folder_id);
    void show_today();
    // The items listed, in the list's order.
    const std::vector<std::shared_ptr<ItemImpl>>& listed() const { return listed_; }
    QTreeWidget* folder_tree() const { return folders_; }
    QTreeWidget* message_list() const { return messages_; }
    QTextBrowser* reading_pane() const { return body_; }
    QListWidget* attachment_list() const { return attachments_; }
    // Where the window is, as the profile keeps it.
    void keep_place();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void build_menus();
    void fill_tree();
    void update_counts();
    void folder_chosen(QTreeWidgetItem* node);
    void fill_list();
    void selection_changed();
    void show_item(const std::shared_ptr<ItemImpl>& item);
    void save_attachment();
    void open_attachment();
    std::shared_ptr<ItemImpl> current_item() const;
    std::string listing_signature() const;

    Desktop& desktop_;
    std::shared_ptr<ExplorerImpl> explorer_;
    CommandBarView* bars_ = nullptr;
    QTreeWidget* folders_ = nullptr;
    QStackedWidget* right_ = nullptr;
    QTreeWidget* messages_ = nullptr;
    QLabel* header_ = nullptr;
    QTextBrowser* body_ = nullptr;
    QListWidget* attachments_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* open_ = nullptr;
    QTextBrowser* today_ = nullptr;
    QMenu* tools_ = nullptr;
    std::vector<std::shared_ptr<ItemImpl>> listed_;
    std::string listed_signature_;
    MailStore* shown_store_ = nullptr;
    FolderNode* shown_folder_ = nullptr;
    int syncs_ = 0;
};

}  // namespace mailhost::gui
