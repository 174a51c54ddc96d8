#pragma once
// What long work carries: where to report progress and how to learn that the person
// asked to stop.
#include <functional>
#include <string_view>

namespace platform {

struct OperationContext {
    // text and percent (0..100); may be empty
    std::function<void(std::string_view text, int percent)> progress;
    // true when the work should stop as soon as it safely can
    std::function<bool()> cancelled;

    void report(std::string_view text, int percent) const {
        if (progress) progress(text, percent);
    }
    bool should_stop() const { return cancelled && cancelled(); }
};

}  // namespace platform
