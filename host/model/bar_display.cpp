/*
 * Lists, as text, the add-in buttons on the explorer bars and on the bars of the active item
 * window, one line per bar. describe_store walks every bar of a store and keeps only controls
 * whose action names an add-in, joined by " | ". A built-in bar with no such control is skipped,
 * but a bar that is not built in always gets a line.
 */
#include "host/model/bar_display.h"

#include "platform/forms/control.h"

namespace mailhost {

namespace {

// An add-in's control: its action names an add-in ("!<ProgID>").
bool belongs_to_addin(const ButtonImpl& c) {
    return c.props().on_action.starts_with("!<");
}

std::string describe_control(const ButtonImpl& c) {
    const auto& p = c.props();
    std::string text =
        p.caption.empty() ? "(" + p.tooltip + ")" : platform::forms::plain_caption(p.caption);
    std::string out = "[" + text + "]";
    if (p.state == th::msoButtonDown) out += " on";
    if (!p.visible) out += " hidden";
    return out + " <" + p.tag + ">";
}

void describe_store(BarStore& store, const std::string& window, std::string& out) {
    for (const auto& bar : store.bars()) {
        std::string line;
        for (const auto& c : bar->controls()) {
            if (!belongs_to_addin(*c)) continue;
            line += (line.empty() ? "" : " | ") + describe_control(*c);
        }
        // Only built-in bars are dropped when empty.
        if (line.empty() && bar->props().builtin) continue;
        // A bar of an add-in's own shows even when empty, with whether it is shown.
        std::string head = window + " \"" + bar->props().name + "\"";
        if (!bar->props().builtin) head += bar->props().visible ? " (shown)" : " (hidden)";
        out += head + ": " + line + "\n";
    }
}

}  // namespace

std::string describe_addin_bars(ApplicationImpl& app) {
    std::string out;
    // The explorer bars are listed only while at least one explorer is open.
    if (!app.explorers().empty()) describe_store(app.explorer_bars(), "explorer", out);
    // With no active inspector, or one that is not an InspectorImpl, nothing is added for item
    // windows.
    if (auto window = std::dynamic_pointer_cast<InspectorImpl>(app.ActiveInspector()))
        describe_store(window->IsWordMail() ? app.word_bars() : app.inspector_bars(),
                       window->IsWordMail() ? "Word window" : "window", out);
    return out;
}

}  // namespace mailhost
