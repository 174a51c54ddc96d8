#pragma once
// Forms on a terminal: the form drawn as text, the person's actions read as commands,
// one a line:
//   click NAME | type NAME [TEXT] | select NAME ROW | toggle NAME ROW | all NAME
//   sort NAME COLUMN | open NAME | check NAME on|off | focus NAME | tab | enter | escape
//   close
// Rows and columns count from 0; "sort" is a click on a column header, "open" a double
// click, "close" the window's close box. "type NAME" without text asks for it on a
// line of its own, unechoed when the box takes a password.
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "platform/forms/renderer.h"
#include "platform/system/line_reader.h"

namespace platform::forms {

class TerminalRenderer : public Renderer {
  public:
    using LineReader = system::LineReader;

    TerminalRenderer(std::istream& in, std::ostream& out, EventLoop* loop = nullptr);
    TerminalRenderer(LineReader read, std::ostream& out, EventLoop* loop = nullptr);
    ~TerminalRenderer() override;

    // Reads commands until the form is hidden or unloaded; the end of input presses
    // the close box (and hides a form that has none).
    void show_modal(Form& form) override;
    // Draws the form and returns; act on it later with apply().
    void show_modeless(Form& form) override;

    // One command against a form; false (and a "?" line naming the verb) when refused.
    bool apply(Form& form, std::string_view line);
    // Modeless forms shown that are still open.
    std::vector<Form*> open_forms() const;
    Form* open_form(std::string_view name) const;

    static void draw(const Form& form, std::ostream& out);
    // Reads a line from a stream; secret lines from a terminal are read without echo.
    static LineReader stream_reader(std::istream& in);

  private:
    class View;
    LineReader read_;
    std::ostream& out_;
    std::vector<std::unique_ptr<View>> modeless_;
};

}  // namespace platform::forms
