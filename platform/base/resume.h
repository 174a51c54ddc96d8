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

// The object a pointer holds; a call on an empty one raises HostError 91, as a call on
// an object variable that was never set does, so the step it is in has no effect.
template <class P>
auto& set_object(const P& p) {
    if (!p) throw HostError(err::kObjectNotSet, "Object variable or With block variable not set");
    return *p;
}

}  // namespace platform
