#pragma once
// Forms as models: a form holds its controls' state and the handlers the controls
// fire, and lives through the states a dialog has: not loaded, loaded but hidden,
// shown (modal or modeless), unloaded again. Renderers show a form and feed the
// person's actions back through the actions below, so the same dialog runs in a
// terminal, in a window, or headless from a script in a test.
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/forms/control.h"

namespace platform::forms {

class EventLoop;

enum class BorderStyle { Sizable, FixedDialog, FixedSingle, None };
enum class StartPosition { Manual, CenterOwner, CenterScreen, WindowsDefault };

// What a renderer attaches to a form it shows: told to bring the window up to date
// with the model at once (a control's Refresh, the end of a long step).
class FormView {
  public:
    virtual ~FormView() = default;
    virtual void refresh() = 0;
    // The form is being destroyed: forget it.
    virtual void form_gone() = 0;
};

class Form {
  public:
    Form(std::string name, std::string caption);
    virtual ~Form();
    Form(const Form&) = delete;
    Form& operator=(const Form&) = delete;

    std::string name;
    std::string caption;

    // Window: place and size in twips (zero: the renderer's choice) and decorations.
    int left = 0, top = 0, width = 0, height = 0;
    BorderStyle border = BorderStyle::FixedDialog;
    StartPosition start_position = StartPosition::CenterOwner;
    bool control_box = true;  // the close box
    bool min_button = false;
    bool max_button = false;
    bool show_in_taskbar = true;

    // Adds a control at the end of the tab order. References stay valid.
    Control& add(std::string control_name, Kind kind, std::string control_caption = {});
    // The control of that name; raises HostError 5 when there is none.
    Control& operator[](std::string_view control_name);
    const Control& operator[](std::string_view control_name) const;
    Control* find(std::string_view control_name);
    const Control* find(std::string_view control_name) const;
    const std::deque<Control>& controls() const { return controls_; }
    // The image list a list view names, or null.
    const std::vector<Image>* images_of(const Control& list_view) const;

    // Tab order: the order of add() unless set here (names not given keep their order
    // after the given ones).
    void set_tab_order(const std::vector<std::string>& names);
    std::vector<const Control*> tab_order() const;

    // ---- life ----
    // Load: fills the controls (load()) once; the form stays hidden. A loaded form's
    // timers run while an event loop watches it (see EventLoop::watch).
    void load_form();
    // Show: loads when needed and makes the form visible; focus goes to the first
    // control in tab order that can take it. Renderers call it.
    void open();
    // Hide: stays loaded with its state; a modal show returns.
    void hide();
    // Unload: runs unload(), then the form is neither loaded nor visible.
    void close();
    bool is_loaded() const { return loaded_; }
    bool is_open() const { return loaded_ && visible_; }
    // Set by the renderer while the form is shown modally.
    bool modal = false;

    // ---- the person's actions ----
    // Each is refused (false) when the control is missing, hidden or disabled, or
    // cannot take it; otherwise it fires the handler.
    bool click(std::string_view control_name);
    bool type(std::string_view control_name, std::string_view text);  // cut to max_length
    bool select(std::string_view control_name, int row);              // -1: none
    bool check(std::string_view control_name, bool on);
    // Ctrl+click on a row of a list view that takes several rows.
    bool toggle_row(std::string_view control_name, int row);
    // Selects every row of a multi-select list view (the code's Select All does the same).
    bool select_all(std::string_view control_name);
    // A window's list selection as it stands after the person's mouse and keys: exactly
    // these rows, `current` the row with the focus. One click event.
    bool select_rows(std::string_view control_name, const std::vector<int>& rows, int current);
    bool column_click(std::string_view control_name, int column);
    bool double_click(std::string_view control_name);
    // The window's close box: what it means is the form's (close_box_clicked).
    bool close_box();
    // Enter: clicks the focused button, else the default button. Escape: the cancel
    // button.
    bool press_enter();
    bool press_escape();
    // Focus: refused for controls that cannot take it (hidden, disabled, labels...).
    bool set_focus(std::string_view control_name);
    const std::string& focus() const { return focus_; }
    bool tab(bool backwards = false);

    // ---- renderer hooks ----
    void activated() { activate(); }
    void painted() { paint(); }
    // Asks the renderer showing the form to bring its window up to date now.
    void refresh();
    void set_view(FormView* view) { view_ = view; }
    // The loop that runs the form's timers; set by EventLoop::watch.
    void set_event_loop(EventLoop* loop) { loop_ = loop; }
    EventLoop* event_loop() const { return loop_; }

  protected:
    // Form_Load: filling the controls when the form is loaded.
    virtual void load() {}
    // Form_Activate: the window became the active one.
    virtual void activate() {}
    // Form_Paint: the window was drawn (on every showing, and when asked to).
    virtual void paint() {}
    // Form_Unload.
    virtual void unload() {}
    // The close box; closes (unloads) the form unless a form means something else.
    virtual void close_box_clicked() { close(); }

  private:
    Control* usable(std::string_view control_name);
    static bool can_focus(const Control& c);
    std::deque<Control> controls_;
    bool loaded_ = false;
    bool visible_ = false;
    std::string focus_;
    FormView* view_ = nullptr;
    EventLoop* loop_ = nullptr;
};

}  // namespace platform::forms
