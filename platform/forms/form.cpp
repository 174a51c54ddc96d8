/*
 * Holds a form's controls in a deque, so references returned by add stay valid as more are added,
 * along with the loaded and visible flags, the focused control's name and the attached view and
 * event loop. Each action looks up its control through usable, which refuses it unless the form is
 * open and the control visible and enabled, then checks the kind, changes the model, may move the
 * focus and fires the handler last, so the handler sees the new state.
 */
#include "platform/forms/form.h"

#include <algorithm>

#include "platform/base/host_error.h"
#include "platform/forms/event_loop.h"

namespace platform::forms {

Form::Form(std::string form_name, std::string form_caption)
    : name(std::move(form_name)), caption(std::move(form_caption)) {}

// Ends the loop's watch, which also forgets the form's armed timers, and tells the view, so
// neither keeps a dangling pointer.
Form::~Form() {
    if (loop_) loop_->unwatch(*this);
    if (view_) view_->form_gone();
}

Control& Form::add(std::string control_name, Kind kind, std::string control_caption) {
    Control& c = controls_.emplace_back();
    c.name = std::move(control_name);
    c.kind = kind;
    c.caption = std::move(control_caption);
    // The tab index starts as the position of adding: the first control gets 0.
    c.tab_index = static_cast<int>(controls_.size()) - 1;
    // Kinds a person cannot act on are left out of Tab by default; the caller may still change
    // tab_stop.
    c.tab_stop = kind != Kind::Label && kind != Kind::Frame && kind != Kind::ImageList &&
                 kind != Kind::Timer && kind != Kind::ProgressBar && kind != Kind::Status &&
                 kind != Kind::Picture;
    return c;
}

Control* Form::find(std::string_view control_name) {
    for (auto& c : controls_)
        if (c.name == control_name) return &c;
    return nullptr;
}

const Control* Form::find(std::string_view control_name) const {
    // Reuses the non-const lookup; nothing is changed.
    return const_cast<Form&>(*this).find(control_name);
}

Control& Form::operator[](std::string_view control_name) {
    if (Control* c = find(control_name)) return *c;
    throw HostError(err::kInvalidProcedureCall, "No control " + std::string(control_name));
}

const Control& Form::operator[](std::string_view control_name) const {
    return const_cast<Form&>(*this)[control_name];
}

const std::vector<Image>* Form::images_of(const Control& list_view) const {
    if (list_view.image_list.empty()) return nullptr;
    const Control* list = find(list_view.image_list);
    // Null when the list view names no list, no control has that name, or the named control is not
    // an image list.
    return list && list->kind == Kind::ImageList ? &list->images : nullptr;
}

void Form::set_tab_order(const std::vector<std::string>& names) {
    int next = 0;
    // An unknown name throws through operator[], after the names before it have already been
    // renumbered.
    for (const auto& n : names) (*this)[n].tab_index = next++;
    // The rest follow in their present relative order; e.g. controls A, B, C with names {C} give C
    // 0, A 1, B 2.
    for (const Control* c : tab_order())
        if (std::find(names.begin(), names.end(), c->name) == names.end())
            const_cast<Control*>(c)->tab_index = next++;
}

std::vector<const Control*> Form::tab_order() const {
    std::vector<const Control*> out;
    for (const auto& c : controls_) out.push_back(&c);
    // Stable, so equal tab indexes keep the order of adding.
    std::stable_sort(out.begin(), out.end(), [](const Control* a, const Control* b) {
        return a->tab_index < b->tab_index;
    });
    return out;
}

// ---- life ----

void Form::load_form() {
    if (loaded_) return;
    loaded_ = true;
    load();
}

void Form::open() {
    load_form();
    // load() may call close(), which clears loaded_; the form then stays hidden.
    if (!loaded_) return;  // load() unloaded it again
    visible_ = true;
    // A focus set before showing, or kept from before hiding, stays while it can still take focus;
    // otherwise the first focusable control in tab order, or none.
    const Control* f = find(focus_);
    if (!f || !can_focus(*f)) {
        focus_.clear();
        for (const Control* c : tab_order())
            if (can_focus(*c)) {
                focus_ = c->name;
                break;
            }
    }
}

void Form::hide() {
    visible_ = false;
}

void Form::close() {
    // unload() runs only for a loaded form, so closing twice calls it once.
    if (!loaded_) return;
    unload();
    loaded_ = false;
    visible_ = false;
    focus_.clear();
}

void Form::refresh() {
    if (view_) view_->refresh();
}

// ---- actions ----

bool Form::can_focus(const Control& c) {
    return c.visible && c.enabled && c.tab_stop;
}

Control* Form::usable(std::string_view control_name) {
    if (!is_open()) return nullptr;  // nobody can reach a hidden window
    Control* c = find(control_name);
    return c && c->visible && c->enabled ? c : nullptr;
}

bool Form::click(std::string_view control_name) {
    Control* c = usable(control_name);
    // A label or frame can be clicked but does not take the focus.
    if (!c || c->kind == Kind::Timer || c->kind == Kind::ImageList) return false;
    if (can_focus(*c)) focus_ = c->name;
    if (c->click) c->click();
    return true;
}

bool Form::type(std::string_view control_name, std::string_view text) {
    Control* c = usable(control_name);
    if (!c || (c->kind != Kind::TextBox && c->kind != Kind::ComboBox) || c->read_only) return false;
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
    // The focus moves without asking can_focus, so even a box with tab_stop off takes it.
    focus_ = c->name;
    c->text = std::string(text);
    if (c->change) c->change();
    return true;
}

bool Form::select(std::string_view control_name, int row) {
    Control* c = usable(control_name);
    if (!c || (c->kind != Kind::ListBox && c->kind != Kind::ComboBox && c->kind != Kind::ListView))
        return false;
    // -1 clears the current row; any other row out of range is refused without firing click.
    if (row < -1 || row >= c->list_count()) return false;
    c->list_index = row;
    if (c->kind == Kind::ListView) {
        // A list view's selection becomes exactly this row; list and combo boxes keep only
        // list_index.
        c->clear_selection();
        if (row >= 0) c->set_row_selected(row, true);
    }
    // A combo box shows the row's first cell as its text; choosing -1 leaves the text as it was.
    if (c->kind == Kind::ComboBox && row >= 0) c->text = c->rows[static_cast<size_t>(row)][0];
    if (can_focus(*c)) focus_ = c->name;
    if (c->click) c->click();
    return true;
}

bool Form::toggle_row(std::string_view control_name, int row) {
    Control* c = usable(control_name);
    if (!c || c->kind != Kind::ListView || !c->multi_select) return false;
    if (row < 0 || row >= c->list_count()) return false;
    // The current row moves to the toggled row whether it was selected or deselected.
    c->set_row_selected(row, !c->row_selected(row));
    c->list_index = row;
    focus_ = c->name;
    if (c->click) c->click();
    return true;
}

bool Form::select_all(std::string_view control_name) {
    Control* c = usable(control_name);
    if (!c || c->kind != Kind::ListView || !c->multi_select) return false;
    for (int r = 0; r < c->list_count(); ++r) c->set_row_selected(r, true);
    // An empty list leaves list_index as it was; the focus does not move.
    if (c->list_count() > 0) c->list_index = 0;
    if (c->click) c->click();
    return true;
}

bool Form::select_rows(std::string_view control_name, const std::vector<int>& rows, int current) {
    Control* c = usable(control_name);
    if (!c || c->kind != Kind::ListView) return false;
    // Every row and current are checked before anything changes, so a refusal leaves the selection
    // as it was; current need not be one of the rows.
    if (rows.size() > 1 && !c->multi_select) return false;
    for (int r : rows)
        if (r < 0 || r >= c->list_count()) return false;
    if (current < -1 || current >= c->list_count()) return false;
    c->clear_selection();
    for (int r : rows) c->set_row_selected(r, true);
    c->list_index = current;
    focus_ = c->name;
    if (c->click) c->click();
    return true;
}

bool Form::column_click(std::string_view control_name, int column) {
    Control* c = usable(control_name);
    if (!c || c->kind != Kind::ListView) return false;
    if (column < 0 || static_cast<size_t>(column) >= c->columns.size()) return false;
    if (c->column_click) c->column_click(column);
    return true;
}

bool Form::double_click(std::string_view control_name) {
    Control* c = usable(control_name);
    // Any usable control of any kind takes a double click; the focus does not move.
    if (!c) return false;
    if (c->dbl_click) c->dbl_click();
    return true;
}

bool Form::check(std::string_view control_name, bool on) {
    Control* c = usable(control_name);
    if (!c || c->kind != Kind::CheckBox) return false;
    c->value = on;
    if (can_focus(*c)) focus_ = c->name;
    if (c->click) c->click();
    return true;
}

bool Form::close_box() {
    // Refused while hidden or without a close box; otherwise close_box_clicked decides, by default
    // closing.
    if (!is_open() || !control_box) return false;
    close_box_clicked();
    return true;
}

bool Form::press_enter() {
    // A focused button gets Enter; otherwise the first default button in adding order, which click
    // may still refuse when it is hidden or disabled.
    if (const Control* f = find(focus_); f && f->kind == Kind::Button && can_focus(*f))
        return click(f->name);
    for (const auto& c : controls_)
        if (c.kind == Kind::Button && c.default_button) return click(c.name);
    return false;
}

bool Form::press_escape() {
    // Only the first cancel button in adding order is tried; if it is disabled, Escape does
    // nothing rather than trying another.
    for (const auto& c : controls_)
        if (c.kind == Kind::Button && c.cancel_button) return click(c.name);
    return false;
}

bool Form::set_focus(std::string_view control_name) {
    const Control* c = find(control_name);
    // Unlike can_focus, tab_stop is not asked and the form need not be open, so a progress bar or
    // picture can take the focus here.
    if (!c || !c->visible || !c->enabled || c->kind == Kind::Label || c->kind == Kind::Frame ||
        c->kind == Kind::Timer || c->kind == Kind::ImageList)
        return false;
    focus_ = c->name;
    return true;
}

bool Form::tab(bool backwards) {
    auto order = tab_order();
    std::erase_if(order, [](const Control* c) { return !can_focus(*c); });
    if (order.empty()) return false;
    auto it = std::find_if(order.begin(), order.end(),
                           [&](const Control* c) { return c->name == focus_; });
    // With the focus on none of them, Tab goes to the first in either direction; otherwise it
    // wraps, e.g. with 3 controls, backwards from 0 goes to (0+3-1)%3 = 2.
    size_t i = it == order.end() ? 0 : static_cast<size_t>(it - order.begin());
    if (it != order.end())
        i = backwards ? (i + order.size() - 1) % order.size() : (i + 1) % order.size();
    focus_ = order[i]->name;
    return true;
}

}  // namespace platform::forms
