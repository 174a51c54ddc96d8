#pragma once
// The driver: one API through which tests and the command line act as a user of the
// mail host would. It starts the host over a profile, opens and sends items, clicks
// buttons, switches folders, selects items, fires reminders and quits.
//
//   mailhost::Driver host;                    // profile from $TRIMLY_PROFILE (or the default)
//   auto mail = host.new_mail("Subject", "a@example.org");
//   auto inspector = host.open(mail);         // NewInspector, then the item's Open
//   host.click(inspector, "Trimly");          // reaches the add-in's button sink
//   host.send(mail);                          // Send, ItemSend, Sent Items, sendmail
//   host.quit();                              // Quit, then the add-ins disconnect
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/model/object_model.h"
#include "platform/base/operation.h"

namespace mailhost {

struct StartOptions {
    std::filesystem::path profile;  // empty: Profile::default_location()
    bool explorer = true;           // open the main window at the Inbox
    bool load_addins = true;
    // Started to send one message (the desktop's "Send To"): no explorer, one modal
    // inspector holding a new mail with these files attached.
    bool send_to = false;
    std::vector<std::string> send_to_files;
    // What the add-ins get for talking to the person, there before they connect.
    trimly::host::UserInterface ui;
};

class Driver {
  public:
    explicit Driver(StartOptions options = {});
    ~Driver();
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    std::shared_ptr<ApplicationImpl> app() const { return app_; }
    // Connects an add-in object the caller made (with `load_addins` off) as the host
    // connects a registered one at start-up; returns its entry in the add-ins list.
    std::shared_ptr<COMAddInImpl> connect_addin(std::shared_ptr<th::COMAddInConnection> connection,
                                                const std::string& prog_id,
                                                const std::string& description);
    Profile& profile() const { return app_->profile(); }
    std::shared_ptr<ExplorerImpl> explorer() const;  // the active one, or null
    std::shared_ptr<InspectorImpl> send_to_inspector() const { return send_to_inspector_; }
    // Send-to mode: the window shows (NewInspector, the item's Open) once the add-ins
    // have connected. Done by the start-up when it loads the add-ins itself.
    void show_send_to_window();

    // Folders by path: "\Inbox\Projects" in the default store, or "\\Store name\Folder".
    std::shared_ptr<FolderImpl> folder(const std::string& path) const;
    std::shared_ptr<FolderImpl> default_folder(int type) const;
    std::vector<std::shared_ptr<ItemImpl>> items(const std::shared_ptr<FolderImpl>& folder) const;

    std::shared_ptr<ItemImpl> new_mail(const std::string& subject, const std::string& to = {});
    std::shared_ptr<InspectorImpl> open(const std::shared_ptr<ItemImpl>& item);
    void close(const std::shared_ptr<InspectorImpl>& inspector, int save_mode = th::olDiscard);

    // Clicks the control with the tag in the window's bars; false when no add-in heard it.
    bool click(const std::shared_ptr<InspectorImpl>& inspector, const std::string& tag);
    bool click(const std::shared_ptr<ExplorerImpl>& explorer, const std::string& tag);

    void switch_folder(const std::shared_ptr<FolderImpl>& folder);
    void show_non_folder_view();
    void select(const std::vector<std::shared_ptr<ItemImpl>>& items);
    std::shared_ptr<ExplorerImpl> open_explorer(const std::shared_ptr<FolderImpl>& folder);

    void send(const std::shared_ptr<ItemImpl>& item);
    int fire_reminders(platform::LocalTime now);
    std::vector<std::pair<std::string, std::string>> open_options_dialog();

    void quit();

  private:
    std::shared_ptr<ApplicationImpl> app_;
    std::shared_ptr<InspectorImpl> send_to_inspector_;
    bool send_to_shown_ = false;
};

// Writes a demo profile with realistic mail into `dir` (which must be empty or absent),
// reporting each step; a cancel stops between steps and leaves what was written.
void make_demo_profile(const std::filesystem::path& dir,
                       const platform::OperationContext& ctx = {});

}  // namespace mailhost
