/*
 * Plays a test script against forms through one queue of steps shared by every showing. A modal
 * showing takes steps from next_ until the form closes or the queue runs out, and it draws the
 * form into the transcript before each step. The index of any step that returns false goes into
 * refused. then() appends to the same queue, so a later showing resumes where the last one
 * stopped. The step factories capture their arguments by value and call the matching Form action;
 * wait also captures the renderer and needs its loop.
 */
#include "platform/forms/scripted_renderer.h"

#include <sstream>

#include "platform/forms/text_view.h"

namespace platform::forms {

void ScriptedRenderer::record(const Form& form) {
    std::ostringstream text;
    draw_form(form, text);
    transcript += text.str();
}

void ScriptedRenderer::show_modal(Form& form) {
    ++shown;
    present(form, true);
    // The form is drawn before each step, so the transcript shows what that step acted on. next_
    // moves past the step before it runs, so a step that opens another form modally lets that
    // showing start with the following step.
    while (form.is_open() && next_ < steps_.size()) {
        record(form);
        size_t i = next_++;
        if (!steps_[i](form)) refused.push_back(i);
    }
    // The script ran out with the form still up. It is drawn one last time and the close box is
    // pressed; the model may refuse the close box, so hide() keeps the showing from leaving the
    // form open.
    if (form.is_open()) {
        record(form);
        form.close_box();
        if (form.is_open()) form.hide();  // a form without a close box
    }
    form.modal = false;
}

void ScriptedRenderer::show_modeless(Form& form) {
    ++shown;
    ++shown_modeless;
    present(form, false);
    if (form.is_open()) record(form);
}

void ScriptedRenderer::then(std::vector<Step> steps) {
    for (auto& s : steps) steps_.push_back(std::move(s));
}

ScriptedRenderer::Step ScriptedRenderer::click(std::string control_name) {
    return [n = std::move(control_name)](Form& f) { return f.click(n); };
}
ScriptedRenderer::Step ScriptedRenderer::type(std::string control_name, std::string text) {
    return [n = std::move(control_name), t = std::move(text)](Form& f) { return f.type(n, t); };
}
ScriptedRenderer::Step ScriptedRenderer::select(std::string control_name, int row) {
    return [n = std::move(control_name), row](Form& f) { return f.select(n, row); };
}
ScriptedRenderer::Step ScriptedRenderer::toggle(std::string control_name, int row) {
    return [n = std::move(control_name), row](Form& f) { return f.toggle_row(n, row); };
}
ScriptedRenderer::Step ScriptedRenderer::check(std::string control_name, bool on) {
    return [n = std::move(control_name), on](Form& f) { return f.check(n, on); };
}
ScriptedRenderer::Step ScriptedRenderer::column_click(std::string control_name, int column) {
    return [n = std::move(control_name), column](Form& f) { return f.column_click(n, column); };
}
ScriptedRenderer::Step ScriptedRenderer::double_click(std::string control_name) {
    return [n = std::move(control_name)](Form& f) { return f.double_click(n); };
}
ScriptedRenderer::Step ScriptedRenderer::close_box() {
    return [](Form& f) { return f.close_box(); };
}
ScriptedRenderer::Step ScriptedRenderer::enter() {
    return [](Form& f) { return f.press_enter(); };
}
ScriptedRenderer::Step ScriptedRenderer::escape() {
    return [](Form& f) { return f.press_escape(); };
}
ScriptedRenderer::Step ScriptedRenderer::inspect(std::function<void(Form&)> look) {
    return [l = std::move(look)](Form& f) {
        l(f);
        return true;
    };
}
ScriptedRenderer::Step ScriptedRenderer::wait(Millis how_long) {
    // The step holds this, so the renderer must outlive it. Without an event loop the step counts
    // as refused; otherwise run_until's result becomes the step's result.
    return [this, how_long](Form&) {
        if (!loop_) return false;
        bool over = false;
        TimeoutHandle alarm = loop_->add_timeout(how_long, [&over] {
            over = true;
            return false;
        });
        return loop_->run_until([&over] { return over; });
    };
}

}  // namespace platform::forms
