#pragma once
// The host as a desktop program: an explorer window, an item window for every open
// inspector, the reminder window, all over the host's object model and its event loop
// (Qt's dispatcher runs on GLib's main context, so the loop that runs the host's timers
// runs the windows too). The windows follow the model: an inspector that an add-in
// opens gets a window, one that the model closes (after a send) loses it.
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/gui/explorer_window.h"
#include "host/gui/item_window.h"
#include "host/gui/reminder_window.h"
#include "host/model/object_model.h"

namespace mailhost::gui {

class Desktop : public QObject {
  public:
    // `app` has started and its add-ins have connected; `now` is the local clock unless
    // a test drives it.
    explicit Desktop(std::shared_ptr<ApplicationImpl> app,
                     std::function<platform::LocalTime()> now = {});
    ~Desktop() override;
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    ApplicationImpl& app() const { return *app_; }
    platform::LocalTime now() const { return now_(); }
    // Shows the windows the model has.
    void show();
    // Brings the windows up to date with the model.
    void sync();
    // Every window is gone or the host has quit: the program ends.
    bool finished() const;
    // Closes every item window as the person would (each asks about unsaved edits);
    // false when the person kept one open.
    bool close_item_windows();
    // Keeps the places of the bars, the window's size and folder, then quits the host.
    void quit();

    ExplorerWindow* explorer() const { return explorer_; }
    std::vector<ItemWindow*> item_windows() const;
    ItemWindow* window_of(const InspectorImpl& inspector) const;
    ReminderWindow* reminder_window() const { return reminders_; }

    // A new item of the type (olMailItem, olTaskItem, ...) in a window of its own.
    ItemWindow* new_item(int item_type);
    ItemWindow* open_item(const std::shared_ptr<ItemImpl>& item);
    void open_options();

    // Tells the person what could not be done (through the host's message box).
    void report(const std::string& text) const;
    // Runs a person's action: what it could not do is reported, never thrown into Qt.
    template <typename F>
    void act(F&& f) {
        try {
            f();
        } catch (const platform::HostError& e) {
            report(e.description);
        } catch (const std::exception& e) {
            report(e.what());
        }
        sync();
    }

  private:
    void show_reminders();
    std::shared_ptr<ApplicationImpl> app_;
    std::function<platform::LocalTime()> now_;
    QPointer<ExplorerWindow> explorer_;
    std::vector<QPointer<ItemWindow>> items_;
    std::vector<QPointer<ItemWindow>> retired_;  // closed, waiting to go
    QPointer<ReminderWindow> reminders_;
    QTimer follow_;
    bool shown_ = false;
    bool quitting_ = false;
    bool syncing_ = false;
};

}  // namespace mailhost::gui
