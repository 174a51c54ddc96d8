#pragma once
// Faults the system gives a process now and then, on request, for the whole test
// program: the next allocation of a given size fails, or new threads are refused.
#include <cstddef>

namespace fault_injection {

// While it lives, the first allocation of exactly `bytes` (on any thread) throws
// std::bad_alloc. `failed()` tells whether one did.
class FailAllocation {
  public:
    explicit FailAllocation(std::size_t bytes);
    ~FailAllocation();
    FailAllocation(const FailAllocation&) = delete;
    FailAllocation& operator=(const FailAllocation&) = delete;
    bool failed() const;
};

// While it lives, every thread the program tries to start is refused (EAGAIN), as when
// the system has no more to give. `refused()` counts them.
class RefuseThreads {
  public:
    RefuseThreads();
    ~RefuseThreads();
    RefuseThreads(const RefuseThreads&) = delete;
    RefuseThreads& operator=(const RefuseThreads&) = delete;
    int refused() const;
};

}  // namespace fault_injection
