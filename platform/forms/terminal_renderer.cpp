/*
 * Runs forms on a text terminal. show_modal redraws the form each turn and passes every non-empty
 * input line to apply(), which splits it into verb, control name and the rest, then calls the
 * matching Form action. A modeless showing keeps a View in modeless_. The View registers itself as
 * the form's view, so the model's refreshes print only the lines that changed, each prefixed with
 * the form's name. Input arrives through a LineReader: the platform's stdin reader for std::cin,
 * and a getline wrapper for any other stream.
 */
#include "platform/forms/terminal_renderer.h"

#include <iostream>
#include <sstream>

#include "platform/forms/text_view.h"

namespace platform::forms {

// What the terminal showed of a form, so a refresh prints only the lines that changed.
class TerminalRenderer::View : public FormView {
  public:
    View(Form& form, std::ostream& out) : form_(&form), out_(out) { form.set_view(this); }
    ~View() override {
        if (form_) form_->set_view(nullptr);
    }
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // Prints the whole form and keeps that text as the baseline refresh() compares against.
    void draw() {
        std::ostringstream text;
        draw_form(*form_, text);
        shown_ = text.str();
        out_ << shown_;
    }
    // Compares old and new text line by line. For example, old "A\nB" and new "A\nC\nD" prints "C"
    // and "D", each after the form's name. Lines that only the old text had are not reported.
    void refresh() override {
        if (!form_ || !form_->is_open()) return;
        std::ostringstream text;
        draw_form(*form_, text);
        const std::string now = text.str();
        if (now == shown_) return;
        std::istringstream before(shown_), after(now);
        std::string a, b;
        while (std::getline(after, b)) {
            // Past the end of the old text, every new line counts as changed.
            if (!std::getline(before, a)) a.clear();
            if (a != b) out_ << form_->name << ": " << b << "\n";
        }
        out_ << std::flush;
        shown_ = now;
    }
    void form_gone() override { form_ = nullptr; }
    Form* form() const { return form_; }

  private:
    Form* form_;
    std::ostream& out_;
    std::string shown_;
};

TerminalRenderer::LineReader TerminalRenderer::stream_reader(std::istream& in) {
    // Checking identity with std::cin routes to the platform reader. Any other stream ignores the
    // secret flag and echoes as usual.
    if (&in == &std::cin) return system::stdin_line_reader();
    return [&in](std::string& line, bool) { return static_cast<bool>(std::getline(in, line)); };
}

TerminalRenderer::TerminalRenderer(std::istream& in, std::ostream& out, EventLoop* loop)
    : Renderer(loop), read_(stream_reader(in)), out_(out) {}

TerminalRenderer::TerminalRenderer(LineReader read, std::ostream& out, EventLoop* loop)
    : Renderer(loop), read_(std::move(read)), out_(out) {}

TerminalRenderer::~TerminalRenderer() = default;

void TerminalRenderer::draw(const Form& form, std::ostream& out) {
    draw_form(form, out);
}

bool TerminalRenderer::apply(Form& form, std::string_view command) {
    // The first two words become the verb and the target. The remainder keeps its inner spaces
    // after leading ones are skipped, so "type note hello world" types "hello world".
    std::istringstream words{std::string(command)};
    std::string verb, target, rest;
    words >> verb >> target;
    std::getline(words >> std::ws, rest);
    bool done = false;
    try {
        if (verb == "click") {
            done = form.click(target);
        } else if (verb == "type") {
            const Control* box = form.find(target);
            // Only a bare "type NAME" on a text box prompts for the text. Any other control is
            // passed the empty text.
            if (rest.empty() && box && box->kind == Kind::TextBox) {
                const bool secret = !box->password_char.empty();
                out_ << plain_caption(box->caption.empty() ? box->name : box->caption) << ": "
                     << std::flush;
                // When input ends during the prompt, the command is refused without printing the
                // "?" line.
                if (!read_(rest, secret)) return false;
            }
            done = form.type(target, rest);
        } else if (verb == "select") {
            // std::stoi throws on text that is no number; the catch below turns that into a
            // refusal.
            done = form.select(target, std::stoi(rest));
        } else if (verb == "toggle") {
            done = form.toggle_row(target, std::stoi(rest));
        } else if (verb == "all") {
            done = form.select_all(target);
        } else if (verb == "sort") {
            done = form.column_click(target, std::stoi(rest));
        } else if (verb == "open") {
            done = form.double_click(target);
        } else if (verb == "check") {
            // Any word other than exactly "on" unchecks the box.
            done = form.check(target, rest == "on");
        } else if (verb == "focus") {
            done = form.set_focus(target);
        } else if (verb == "tab") {
            // "tab back" moves focus backwards; any other target moves it forwards.
            done = form.tab(target == "back");
        } else if (verb == "enter") {
            done = form.press_enter();
        } else if (verb == "escape") {
            done = form.press_escape();
        } else if (verb == "close") {
            done = form.close_box();
        }
    } catch (const std::exception&) {
        done = false;  // a row or column that is no number
    }
    // The verb and control only: the rest may be a password.
    if (!done) out_ << "? " << verb << (target.empty() ? "" : " ") << target << "\n";
    return done;
}

void TerminalRenderer::show_modal(Form& form) {
    present(form, true);
    // The View lives only for this loop, and its destructor detaches it from the form. Each turn
    // redraws the whole form, not just the changes.
    View view(form, out_);
    std::string line;
    while (form.is_open()) {
        view.draw();
        out_ << "> " << std::flush;
        if (!read_(line, false)) {
            form.close_box();
            if (form.is_open()) form.hide();  // no close box and nobody to answer
            break;
        }
        if (!line.empty()) apply(form, line);
    }
    form.modal = false;
}

void TerminalRenderer::show_modeless(Form& form) {
    present(form, false);
    if (!form.is_open()) return;
    // Before reusing or adding a view, this drops views whose form is gone or no longer loaded.
    // The view for this form is always kept.
    std::erase_if(modeless_, [&](const auto& v) {
        return v->form() != &form && (!v->form() || !v->form()->is_loaded());
    });
    // Showing a form that already has a view redraws it in full instead of adding a second view.
    for (auto& v : modeless_)
        if (v->form() == &form) {
            v->draw();
            return;
        }
    modeless_.push_back(std::make_unique<View>(form, out_));
    modeless_.back()->draw();
}

// Only modeless views are searched, so a form shown modally never appears here.
std::vector<Form*> TerminalRenderer::open_forms() const {
    std::vector<Form*> out;
    for (const auto& v : modeless_)
        if (v->form() && v->form()->is_open()) out.push_back(v->form());
    return out;
}

// When several open forms share a name, the first one in modeless_ is returned.
Form* TerminalRenderer::open_form(std::string_view name) const {
    for (Form* f : open_forms())
        if (f->name == name) return f;
    return nullptr;
}

}  // namespace platform::forms
