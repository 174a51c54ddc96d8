/*
 * Implements the command-bar object model over a store that owns bars, which own buttons, with
 * ControlsView and BarsView as the collections handed to callers. Ownership runs downward through
 * shared_ptr and upward through raw back pointers. Deleting a bar or button, or destroying the
 * store, detaches it by nulling that pointer, so later use through live() throws kObjectRequired.
 * The store reads its text file in the constructor, and save() writes it back, leaving out
 * temporary bars and controls. Built-in bar names missing from the file are added on load.
 */
#include "host/model/command_bars.h"

#include <algorithm>

#include "host/store/fsutil.h"
#include "host/store/store.h"
#include "host/store/text_util.h"

namespace mailhost {

using platform::HostError;

namespace {

// Thrown for any use of a detached bar or button.
[[noreturn]] void gone() {
    throw HostError(platform::err::kObjectRequired, "The object has been deleted.");
}
// Invalid-argument error naming the member that rejected its value.
[[noreturn]] void bad_value(const char* what) {
    throw HostError(platform::err::kInvalidProcedureCall,
                    std::string("Method '") + what + "' of object failed");
}

// Holds the bar by shared_ptr, so the view keeps the object alive; after the bar is deleted every
// call throws through check().
class ControlsView : public th::CommandBarControls {
  public:
    explicit ControlsView(std::shared_ptr<BarImpl> bar) : bar_(std::move(bar)) {}
    long Count() const override {
        check();
        return static_cast<long>(bar_->controls().size());
    }
    std::shared_ptr<th::CommandBarButton> Item(long index) const override {
        check();
        if (index < 1 || index > Count())
            throw HostError(platform::err::kInvalidProcedureCall, "Invalid index.");
        // Indexes are 1-based: index 1 is controls()[0].
        return bar_->controls()[static_cast<size_t>(index - 1)];
    }
    // Only plain buttons are accepted and the id is ignored. `before` is 1-based: before=1 puts
    // the button first and 0 appends. Any other value throws, including size+1.
    std::shared_ptr<th::CommandBarButton> Add(int type, int /*id*/, const std::string& parameter,
                                              long before, bool temporary) override {
        check();
        if (type != th::msoControlButton) bad_value("Add");
        // Apart from parameter and temporary, the new button has the default Props: empty tag,
        // caption and action.
        ButtonImpl::Props p;
        p.parameter = parameter;
        p.temporary = temporary;
        auto button = std::make_shared<ButtonImpl>(bar_.get(), p);
        auto& list = bar_->controls();
        if (before >= 1 && before <= static_cast<long>(list.size())) {
            list.insert(list.begin() + (before - 1), button);
        } else if (before == 0) {
            list.push_back(button);
        } else {
            throw HostError(platform::err::kInvalidProcedureCall, "Invalid index.");
        }
        return button;
    }

  private:
    void check() const {
        if (bar_->deleted()) gone();
    }
    std::shared_ptr<BarImpl> bar_;
};

// Keeps a raw pointer, so a view must not be used after its BarStore is destroyed.
class BarsView : public th::CommandBars {
  public:
    explicit BarsView(BarStore* store) : store_(store) {}
    long Count() const override { return static_cast<long>(store_->bars().size()); }
    std::shared_ptr<th::CommandBar> Item(long index) override {
        if (index < 1 || index > Count())
            throw HostError(platform::err::kInvalidProcedureCall, "Invalid index.");
        return store_->bars()[static_cast<size_t>(index - 1)];
    }
    std::shared_ptr<th::CommandBar> Item(const std::string& name) override {
        // Name lookup ignores ASCII case, through BarStore::find.
        auto bar = store_->find(name);
        if (!bar)
            throw HostError(platform::err::kInvalidProcedureCall,
                            "Invalid procedure call or argument");
        return bar;
    }
    std::shared_ptr<th::CommandBar> Add(const std::string& name, int position,
                                        bool temporary) override {
        return store_->add(name, position, temporary);
    }

  private:
    BarStore* store_;
};

std::string field(const std::string& key, const std::string& value) {
    // Each field starts with a tab, the separator load() splits on. Values are percent-encoded for
    // the listed characters.
    return "\t" + key + "=" + percent_encode(value, " !$&'()*+,;:@[]{}<>/?");
}

}  // namespace

// ---- ButtonImpl ----

ButtonImpl::Props& ButtonImpl::live() const {
    // A detached button throws here. The mutable Props lets the const getters share this path.
    if (!bar_) gone();
    return p_;
}

void ButtonImpl::set_Style(int v) {
    // Styles 0 through 3 are accepted.
    if (v < 0 || v > 3) bad_value("Style");
    live().style = v;
}

void ButtonImpl::set_State(int v) {
    // Accepts down, up, or the value 2.
    if (v != th::msoButtonDown && v != th::msoButtonUp && v != 2) bad_value("State");
    live().state = v;
}

void ButtonImpl::Delete() {
    if (!bar_) gone();
    auto& list = bar_->controls();
    // The button is found in its bar's list by address. A second Delete throws because bar_ is
    // null by then.
    std::erase_if(list, [this](const std::shared_ptr<ButtonImpl>& b) { return b.get() == this; });
    bar_ = nullptr;
}

// ---- BarImpl ----

BarImpl::Props& BarImpl::live() const {
    if (!store_) gone();
    return p_;
}

std::shared_ptr<th::CommandBarControls> BarImpl::Controls() {
    live();
    // shared_from_this requires the bar to be owned by a shared_ptr, which every BarStore path
    // that creates bars ensures.
    return std::make_shared<ControlsView>(shared_from_this());
}

std::shared_ptr<th::CommandBarButton> BarImpl::FindControl(const std::string& tag) {
    live();
    // The tag must match exactly, with case counted. Returns null when no control matches.
    for (auto& c : controls_)
        if (c->props().tag == tag) return c;
    return nullptr;
}

void BarImpl::Delete() {
    // Built-in bars cannot be deleted. remove() detaches this bar and all its buttons.
    if (live().builtin) bad_value("Delete");
    store_->remove(this);
}

void BarImpl::set_Height(long v) {
    if (v < 0 || v > 10000) bad_value("Height");
    live().height = v;
}

void BarImpl::set_RowIndex(long v) {
    if (v < 0) bad_value("RowIndex");
    live().row_index = v;
}

void BarImpl::set_Position(long v) {
    // left, top, right, bottom, floating; pop-up and menu bar positions cannot be set
    if (v < 0 || v > 4) bad_value("Position");
    live().position = v;
}

// Nulls each button's back pointer before dropping the list, so buttons still held elsewhere throw
// on use instead of reaching this bar.
void BarImpl::detach() {
    for (auto& c : controls_) c->detach();
    controls_.clear();
    store_ = nullptr;
}

// ---- BarStore ----

BarStore::BarStore(std::filesystem::path file, std::vector<std::string> builtin_bars)
    : file_(std::move(file)), builtin_(std::move(builtin_bars)) {
    load();
}

BarStore::~BarStore() {
    // Detaches every bar so references held by callers fail with gone() rather than reach a
    // destroyed store.
    for (auto& b : bars_) b->detach();
}

std::shared_ptr<th::CommandBars> BarStore::view() {
    return std::make_shared<BarsView>(this);
}

std::shared_ptr<BarImpl> BarStore::find(const std::string& name) const {
    for (auto& b : bars_)
        if (iequals(b->props().name, name)) return b;
    return nullptr;
}

std::shared_ptr<BarImpl> BarStore::add(const std::string& name, int position, bool temporary) {
    if (name.empty() || find(name))
        throw HostError(platform::err::kInvalidProcedureCall, "Invalid procedure call or argument");
    BarImpl::Props p;
    p.name = name;
    p.temporary = temporary;
    p.position = position;
    // A new bar goes on the next row: with 3 bars, it gets row_index 4.
    p.row_index = static_cast<long>(bars_.size()) + 1;
    auto bar = std::make_shared<BarImpl>(this, p);
    bars_.push_back(bar);
    return bar;
}

void BarStore::remove(BarImpl* bar) {
    auto it =
        std::find_if(bars_.begin(), bars_.end(), [bar](const auto& b) { return b.get() == bar; });
    if (it == bars_.end()) return;
    // This copy keeps the bar alive after erase so detach() can still run on it.
    auto keep = *it;
    bars_.erase(it);
    keep->detach();
}

// Bars are searched in order, then their controls in order. Tags match exactly, unlike bar names.
std::shared_ptr<ButtonImpl> BarStore::find_control(const std::string& tag) const {
    for (auto& b : bars_)
        for (auto& c : b->controls())
            if (c->props().tag == tag) return c;
    return nullptr;
}

void BarStore::save() const {
    std::string text = "# Trimly command bars\n";
    for (const auto& b : bars_) {
        const auto& p = b->props();
        // A temporary bar is left out together with all its controls.
        if (p.temporary) continue;
        text += "bar" + field("name", p.name) + field("builtin", p.builtin ? "1" : "0") +
                field("visible", p.visible ? "1" : "0") +
                field("position", std::to_string(p.position)) +
                field("left", std::to_string(p.left)) + field("top", std::to_string(p.top)) +
                field("height", std::to_string(p.height)) +
                field("rowindex", std::to_string(p.row_index)) + "\n";
        for (const auto& c : b->controls()) {
            const auto& q = c->props();
            if (q.temporary) continue;
            text += "control" + field("type", std::to_string(q.type)) +
                    field("caption", q.caption) + field("description", q.description) +
                    field("tooltip", q.tooltip) + field("tag", q.tag) +
                    field("parameter", q.parameter) + field("onaction", q.on_action) +
                    field("begingroup", q.begin_group ? "1" : "0") +
                    field("visible", q.visible ? "1" : "0") +
                    field("faceid", std::to_string(q.face_id)) +
                    field("style", std::to_string(q.style)) +
                    field("state", std::to_string(q.state)) + "\n";
        }
    }
    std::filesystem::create_directories(file_.parent_path());
    // The text goes to durable_write with a hidden, unique temporary name in the same directory as
    // the file.
    durable_write(file_.parent_path() / ("." + file_.filename().string() + "." + maildir_unique()),
                  file_, text);
}

void BarStore::load() {
    std::error_code ec;
    // A missing file, or an error while checking for it, leaves only the built-in bars.
    if (std::filesystem::exists(file_, ec)) {
        const std::string text = read_all(file_);
        std::shared_ptr<BarImpl> current;
        for (std::string_view line : split(text, '\n')) {
            if (line.empty() || line.front() == '#') continue;
            auto parts = split(line, '\t');
            IniMap f;
            // The first tab-separated piece is the record kind. The rest are key=value pairs, and
            // pieces without '=' are ignored.
            for (size_t i = 1; i < parts.size(); ++i) {
                const auto eq = parts[i].find('=');
                if (eq != std::string_view::npos)
                    f[std::string(parts[i].substr(0, eq))] =
                        percent_decode(parts[i].substr(eq + 1));
            }
            // A missing or non-numeric field reads as 0.
            auto num = [&](const char* k) { return std::atol(f[k].c_str()); };
            if (parts[0] == "bar") {
                BarImpl::Props p;
                p.name = f["name"];
                p.builtin = f["builtin"] == "1";
                // visible stays true unless the file says "0"; builtin is set only by "1".
                p.visible = f["visible"] != "0";
                p.position = num("position");
                p.left = num("left");
                p.top = num("top");
                p.height = num("height");
                p.row_index = num("rowindex");
                current = std::make_shared<BarImpl>(this, p);
                bars_.push_back(current);
            } else if (parts[0] == "control" && current) {
                ButtonImpl::Props q;
                q.type = static_cast<int>(num("type"));
                q.caption = f["caption"];
                q.description = f["description"];
                q.tooltip = f["tooltip"];
                q.tag = f["tag"];
                q.parameter = f["parameter"];
                q.on_action = f["onaction"];
                q.begin_group = f["begingroup"] == "1";
                q.visible = f["visible"] != "0";
                q.face_id = static_cast<int>(num("faceid"));
                q.style = static_cast<int>(num("style"));
                q.state = static_cast<int>(num("state"));
                current->controls().push_back(std::make_shared<ButtonImpl>(current.get(), q));
            }
        }
    }
    // Built-in bars are always there, even when a saved file lacks one.
    for (const std::string& name : builtin_) {
        // A saved bar with the same name, ignoring ASCII case, stands in for the built-in one.
        // Missing built-ins are appended after the loaded bars on the next row.
        if (find(name)) continue;
        BarImpl::Props p;
        p.name = name;
        p.builtin = true;
        p.row_index = static_cast<long>(bars_.size()) + 1;
        bars_.push_back(std::make_shared<BarImpl>(this, p));
    }
}

}  // namespace mailhost
