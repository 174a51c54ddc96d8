#include "platform/forms/form.h"

#include <istream>
#include <ostream>
#include <sstream>

#include "platform/base/host_error.h"

namespace platform::forms {

void Control::add_row(std::vector<std::string> cells) {
    cells.resize(static_cast<size_t>(column_count > 0 ? column_count : 1));
    rows.push_back(std::move(cells));
}

void Control::remove_row(int row) {
    if (row < 0 || row >= list_count())
        throw HostError(err::kInvalidProcedureCall, "Invalid procedure call or argument");
    rows.erase(rows.begin() + row);
    if (row < list_index) --list_index;  // the selected row moved up by one
    if (list_index >= list_count()) list_index = list_count() - 1;
}

void Control::clear_rows() {
    rows.clear();
    list_index = -1;
}

Form::Form(std::string form_name, std::string form_caption)
    : name(std::move(form_name)), caption(std::move(form_caption)) {}

Control& Form::add(std::string control_name, Kind kind, std::string control_caption) {
    Control& c = controls_.emplace_back();
    c.name = std::move(control_name);
    c.kind = kind;
    c.caption = std::move(control_caption);
    return c;
}

Control* Form::find(std::string_view control_name) {
    for (auto& c : controls_)
        if (c.name == control_name) return &c;
    return nullptr;
}

Control& Form::operator[](std::string_view control_name) {
    if (Control* c = find(control_name)) return *c;
    throw HostError(err::kInvalidProcedureCall, "No control " + std::string(control_name));
}

const Control& Form::operator[](std::string_view control_name) const {
    return const_cast<Form&>(*this)[control_name];
}

void Form::open() {
    open_ = true;
    load();
}

Control* Form::usable(std::string_view control_name) {
    Control* c = find(control_name);
    return c && c->visible && c->enabled ? c : nullptr;
}

bool Form::click(std::string_view control_name) {
    Control* c = usable(control_name);
    if (!c) return false;
    if (c->click) c->click();
    return true;
}

bool Form::type(std::string_view control_name, std::string_view text) {
    Control* c = usable(control_name);
    if (!c || (c->kind != Kind::TextBox && c->kind != Kind::ComboBox)) return false;
    if (c->max_length > 0) {
        // The length counts characters: a cut inside one would leave broken UTF-8.
        size_t chars = 0, end = 0;
        while (end < text.size() && chars < static_cast<size_t>(c->max_length)) {
            ++end;
            while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
                ++end;
            ++chars;
        }
        text = text.substr(0, end);
    }
    c->text = std::string(text);
    if (c->change) c->change();
    return true;
}

bool Form::select(std::string_view control_name, int row) {
    Control* c = usable(control_name);
    if (!c || (c->kind != Kind::ListBox && c->kind != Kind::ComboBox)) return false;
    if (row < -1 || row >= c->list_count()) return false;
    c->list_index = row;
    if (c->kind == Kind::ComboBox && row >= 0) c->text = c->rows[static_cast<size_t>(row)][0];
    if (c->click) c->click();
    return true;
}

bool Form::check(std::string_view control_name, bool on) {
    Control* c = usable(control_name);
    if (!c || c->kind != Kind::CheckBox) return false;
    c->value = on;
    if (c->click) c->click();
    return true;
}

// ---- terminal ----

void TerminalRenderer::draw(const Form& form, std::ostream& out) {
    out << "== " << form.caption << " ==\n";
    for (const auto& c : form.controls()) {
        if (!c.visible) continue;
        std::string off = c.enabled ? "" : " (disabled)";
        switch (c.kind) {
            case Kind::Label:
                out << c.caption << "\n";
                break;
            case Kind::TextBox:
            case Kind::ComboBox:
                out << c.name << ": [" << c.text << "]" << off << "\n";
                break;
            case Kind::Button:
                out << "<" << c.caption << "> " << c.name << off << "\n";
                break;
            case Kind::CheckBox:
                out << "[" << (c.value.as_bool() ? "x" : " ") << "] " << c.caption << " " << c.name
                    << off << "\n";
                break;
            case Kind::ProgressBar:
                out << c.name << ": " << c.value.as_text() << "%\n";
                break;
            case Kind::ListBox:
                out << c.name << off << ":\n";
                for (int r = 0; r < c.list_count(); ++r) {
                    out << (r == c.list_index ? " > " : "   ") << r;
                    for (const auto& cell : c.rows[static_cast<size_t>(r)]) out << "\t" << cell;
                    out << "\n";
                }
                break;
            case Kind::Frame:
            case Kind::Picture:
                break;
        }
    }
}

void TerminalRenderer::show_modal(Form& form) {
    form.open();
    std::string line;
    while (form.is_open()) {
        draw(form, out_);
        out_ << "> " << std::flush;
        if (!std::getline(in_, line)) {
            form.close();
            break;
        }
        std::istringstream words(line);
        std::string verb, target;
        words >> verb >> target;
        std::string rest;
        std::getline(words >> std::ws, rest);
        bool done = false;
        try {
            if (verb == "click") {
                done = form.click(target);
            } else if (verb == "type") {
                done = form.type(target, rest);
            } else if (verb == "select") {
                done = form.select(target, std::stoi(rest));
            } else if (verb == "check") {
                done = form.check(target, rest == "on");
            } else if (verb == "close") {
                form.close();
                done = true;
            }
        } catch (const std::exception&) {
            done = false;
        }
        if (!done) out_ << "? " << line << "\n";
    }
}

// ---- scripted ----

void ScriptedRenderer::show_modal(Form& form) {
    ++shown;
    form.open();
    while (form.is_open() && next_ < steps_.size()) {
        size_t i = next_++;
        if (!steps_[i](form)) refused.push_back(i);
    }
    form.close();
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
ScriptedRenderer::Step ScriptedRenderer::check(std::string control_name, bool on) {
    return [n = std::move(control_name), on](Form& f) { return f.check(n, on); };
}
ScriptedRenderer::Step ScriptedRenderer::inspect(std::function<void(Form&)> look) {
    return [l = std::move(look)](Form& f) {
        l(f);
        return true;
    };
}

}  // namespace platform::forms
