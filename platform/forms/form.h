#pragma once
// Forms as models: a form holds its controls' state (caption, enabled, visible,
// value, text, list rows) and the handlers the controls fire. Renderers show a form
// and feed the person's actions back through click/type/select/check, so the same
// dialog runs in a terminal, in a window, or headless from a script in a test.
#include <deque>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/variant.h"

namespace platform::forms {

enum class Kind {
    Label,
    TextBox,
    Button,
    CheckBox,
    ListBox,
    ComboBox,
    Frame,
    ProgressBar,
    Picture
};

struct Control {
    std::string name;
    Kind kind = Kind::Label;
    std::string caption;
    bool enabled = true;
    bool visible = true;
    Variant value;  // check boxes, progress bars
    std::string text;
    std::string tool_tip;
    int max_length = 0;  // text boxes; 0: no limit

    // List and combo boxes: rows of cells, the first cell is the row's text.
    int column_count = 1;
    std::vector<std::vector<std::string>> rows;
    int list_index = -1;  // selected row, -1 none

    std::function<void()> click;
    std::function<void()> change;

    void add_row(std::vector<std::string> cells);
    void remove_row(int row);
    void clear_rows();
    int list_count() const { return static_cast<int>(rows.size()); }
};

class Form {
  public:
    Form(std::string name, std::string caption);
    virtual ~Form() = default;
    Form(const Form&) = delete;
    Form& operator=(const Form&) = delete;

    std::string name;
    std::string caption;

    // Adds a control at the end of the tab order. References stay valid.
    Control& add(std::string control_name, Kind kind, std::string control_caption = {});
    // The control of that name; raises HostError 5 when there is none.
    Control& operator[](std::string_view control_name);
    const Control& operator[](std::string_view control_name) const;
    Control* find(std::string_view control_name);
    const std::deque<Control>& controls() const { return controls_; }

    // Called by a renderer when it shows the form; runs load().
    void open();
    bool is_open() const { return open_; }
    // Handlers close the form; so does a renderer for the close box.
    void close() { open_ = false; }

    // The person's actions. Each is refused (false) when the control is missing,
    // hidden or disabled, or cannot take it; otherwise it fires the handler.
    bool click(std::string_view control_name);
    bool type(std::string_view control_name, std::string_view text);  // cut to max_length
    bool select(std::string_view control_name, int row);
    bool check(std::string_view control_name, bool on);

  protected:
    // Filling the controls when the form opens.
    virtual void load() {}

  private:
    Control* usable(std::string_view control_name);
    std::deque<Control> controls_;
    bool open_ = false;
};

class Renderer {
  public:
    virtual ~Renderer() = default;
    // Shows the form modally: returns when it is closed.
    virtual void show_modal(Form& form) = 0;
};

// The form as text on a terminal; commands on input, one a line:
//   click NAME | type NAME TEXT | select NAME ROW | check NAME on|off | close
// The end of input closes the form as its close box would.
class TerminalRenderer : public Renderer {
  public:
    TerminalRenderer(std::istream& in, std::ostream& out) : in_(in), out_(out) {}
    void show_modal(Form& form) override;
    static void draw(const Form& form, std::ostream& out);

  private:
    std::istream& in_;
    std::ostream& out_;
};

// Plays a script of actions against the form, for tests. Each step may inspect the
// form as well; a step that the form refused is noted in refused. When the script
// runs out the form is closed by its close box.
class ScriptedRenderer : public Renderer {
  public:
    using Step = std::function<bool(Form&)>;
    explicit ScriptedRenderer(std::vector<Step> steps = {}) : steps_(std::move(steps)) {}
    void show_modal(Form& form) override;

    static Step click(std::string control_name);
    static Step type(std::string control_name, std::string text);
    static Step select(std::string control_name, int row);
    static Step check(std::string control_name, bool on);
    static Step inspect(std::function<void(Form&)> look);

    std::vector<size_t> refused;  // indexes of refused steps
    int shown = 0;

  private:
    std::vector<Step> steps_;
    size_t next_ = 0;
};

}  // namespace platform::forms
