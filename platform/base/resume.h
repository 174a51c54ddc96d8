#pragma once
// "Resume next": a routine runs each step through step(); a step that raises
// HostError has no effect and the routine goes on.
#include <optional>
#include <utility>

#include "platform/base/host_error.h"

namespace platform {

// Runs f; returns the error it raised, if any. Only HostError is absorbed: anything
// else is a fault of ours and must not be hidden.
template <class F>
std::optional<HostError> step(F&& f) {
    try {
        std::forward<F>(f)();
        return std::nullopt;
    } catch (const HostError& e) {
        return e;
    }
}

// Runs f and returns its result, or fallback when it raised HostError.
template <class F, class T>
auto step_or(F&& f, T fallback) -> decltype(f()) {
    try {
        return std::forward<F>(f)();
    } catch (const HostError&) {
        return fallback;
    }
}

}  // namespace platform
