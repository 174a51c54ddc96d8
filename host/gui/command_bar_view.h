#pragma once
// The command bars of one window kind drawn in a window, from the host's command-bar
// model: each bar a toolbar (the "Menu Bar" and "Help" bars in the window's menus),
// each control an action with its caption and access key, face, tooltip, style, state,
// visibility and group separator. A click goes to the control's click connections;
// where the person puts a bar goes back to the model, which keeps it in the profile.
#include <QObject>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "host/model/object_model.h"

class QAction;
class QMainWindow;
class QMenu;
class QToolBar;

namespace mailhost::gui {

// Position numbers of a bar beyond the top one (msoBarTop).
inline constexpr long kBarLeft = 0;
inline constexpr long kBarRight = 2;
inline constexpr long kBarBottom = 3;
inline constexpr long kBarFloating = 4;

class CommandBarView : public QObject {
  public:
    struct Hooks {
        // The window's own actions that lead a bar of that name ("Standard": Send, Save).
        std::map<std::string, std::vector<QAction*>> leading;
        // The menu that shows a bar's controls instead of a toolbar ("Help").
        std::map<std::string, QMenu*> menus;
        // Before a click is handed on: the window becomes the model's active one, as the
        // add-ins act on the active window's item.
        std::function<void()> pressed;
        // After a click was handed on: the windows catch up with what the add-in did.
        std::function<void()> clicked;
        // What could not be done, for the person.
        std::function<void(const std::string&)> failed;
    };
    CommandBarView(QMainWindow& window, ApplicationImpl& app, BarStore& store, Hooks hooks);

    // Brings the bars up to date with the model (only what changed is redrawn).
    void refresh();
    // Writes where each bar is now, and whether it is shown, into the model.
    void store_places();
    BarStore& store() const { return *store_; }

    QToolBar* toolbar(const std::string& bar_name) const;
    // The action of the first shown control with the tag, or null.
    QAction* action(const std::string& tag) const;

  private:
    struct Drawn {
        QToolBar* toolbar = nullptr;
        QMenu* menu = nullptr;
        std::string layout;
        long placed_position = -1;
        std::vector<std::pair<std::string, QAction*>> actions;  // tag, action (separators too)
        std::vector<std::pair<std::shared_ptr<ButtonImpl>, QAction*>> shown;
    };
    void lay_out(BarImpl& bar, Drawn& drawn);
    void update(BarImpl& bar, Drawn& drawn);
    void place(BarImpl& bar, Drawn& drawn);
    void click(const std::string& tag);

    QMainWindow& window_;
    ApplicationImpl& app_;
    BarStore* store_;
    Hooks hooks_;
    std::map<std::string, Drawn> drawn_;
    bool clicking_ = false;
};

}  // namespace mailhost::gui
