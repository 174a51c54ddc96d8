// A click on a toolbar button, routed to the add-in that owns the button.
#include <algorithm>

#include "host/model/object_model.h"
#include "host/store/text_util.h"

namespace mailhost {

using platform::HostError;

bool ApplicationImpl::click(BarStore& store, const std::string& tag) {
    auto button = store.find_control(tag);
    if (!button || !button->props().visible) return false;
    const std::string action = button->props().on_action;
    if (!action.starts_with("!<") || !action.ends_with(">")) return false;
    const std::string prog_id = action.substr(2, action.size() - 3);
    const bool connected = std::any_of(addins_.begin(), addins_.end(), [&](const auto& a) {
        return a->Connect() && iequals(a->ProgId(), prog_id);
    });
    if (!connected) return false;
    // Every sink holding a button with this tag, in any window, hears the click once.
    auto sinks_now = [&] {
        std::vector<th::CommandBarButtonEvents*> out;
        for (BarStore* s : {explorer_bars_.get(), inspector_bars_.get(), word_bars_.get()}) {
            for (auto& bar : s->bars()) {
                for (auto& c : bar->controls()) {
                    if (c->props().tag != tag) continue;
                    for (auto* sink : c->events().sinks())
                        if (std::find(out.begin(), out.end(), sink) == out.end())
                            out.push_back(sink);
                }
            }
        }
        return out;
    };
    const std::vector<th::CommandBarButtonEvents*> seen = sinks_now();
    bool delivered = false;
    for (auto* sink : seen) {
        // A handler may let go of another sink (or delete its button); that one may be
        // gone already and hears nothing more.
        const auto live = sinks_now();
        if (std::find(live.begin(), live.end(), sink) == live.end()) continue;
        bool cancel_default = false;
        try {
            sink->Click(button, cancel_default);
            delivered = true;
        } catch (...) {
            // A handler must return normally; the host goes on.
            profile_->log("add-in " + prog_id + " failed in its click handler of " + tag);
            delivered = true;
        }
    }
    return delivered;
}

}  // namespace mailhost
