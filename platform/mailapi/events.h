#pragma once
// Event connections between the mail host and the sinks the add-in implements.
//
// A sink is an object of the add-in; the host keeps a plain pointer to it for as long
// as the EventConnection that advise() returned is alive. Keep the connection as a
// member of the sink (or of its owner), so the host never calls a sink that is gone.
// Either side may go first: a connection outliving its source does nothing.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/base/host_error.h"
#include "platform/base/variant.h"

namespace trimly::host {

using HostError = platform::HostError;
using platform::LocalTime;
using platform::Variant;

class EventConnection {
  public:
    EventConnection() = default;
    explicit EventConnection(std::function<void()> disconnect)
        : disconnect_(std::move(disconnect)) {}
    EventConnection(EventConnection&& o) noexcept : disconnect_(std::exchange(o.disconnect_, {})) {}
    EventConnection& operator=(EventConnection&& o) noexcept {
        if (this != &o) {
            reset();
            disconnect_ = std::exchange(o.disconnect_, {});
        }
        return *this;
    }
    EventConnection(const EventConnection&) = delete;
    EventConnection& operator=(const EventConnection&) = delete;
    ~EventConnection() { reset(); }

    bool connected() const { return static_cast<bool>(disconnect_); }
    void reset() {
        if (auto d = std::exchange(disconnect_, {})) d();
    }

  private:
    std::function<void()> disconnect_;
};

// The host's side: the sinks connected to one object, in the order they connected.
template <class Sink>
class EventSource {
  public:
    EventConnection advise(Sink* sink) {
        if (!sink) throw HostError(platform::err::kObjectRequired, "Object required");
        const std::uint64_t id = next_++;
        entries_->push_back({id, sink});
        std::weak_ptr<std::vector<Entry>> weak = entries_;
        return EventConnection([weak, id] {
            if (auto list = weak.lock())
                std::erase_if(*list, [id](const Entry& e) { return e.id == id; });
        });
    }

    // Calls f(sink) for every sink connected now; a sink that disconnects during the
    // round is not called afterwards. A sink's exception never reaches the host.
    template <class F>
    void fire(F&& f) const {
        const std::vector<Entry> snapshot = *entries_;
        for (const Entry& e : snapshot) {
            const bool still = std::any_of(entries_->begin(), entries_->end(),
                                           [&](const Entry& x) { return x.id == e.id; });
            if (!still) continue;
            try {
                f(*e.sink);
            } catch (...) {
                // A handler must return normally; the host goes on as if it had.
                platform::log_caught("event handler");
            }
        }
    }

    bool empty() const { return entries_->empty(); }
    std::vector<Sink*> sinks() const {
        std::vector<Sink*> out;
        for (const Entry& e : *entries_) out.push_back(e.sink);
        return out;
    }

  private:
    struct Entry {
        std::uint64_t id;
        Sink* sink;
    };
    std::shared_ptr<std::vector<Entry>> entries_ = std::make_shared<std::vector<Entry>>();
    std::uint64_t next_ = 1;
};

}  // namespace trimly::host
