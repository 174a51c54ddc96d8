// The program's own operator new and pthread_create, in front of the library ones:
// each passes straight on unless a test has asked for a fault.
#include "tests/addin/compression/fault_injection.h"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::size_t> fail_size{0};
std::atomic<bool> allocation_failed{false};
std::atomic<bool> refusing{false};
std::atomic<int> threads_refused{0};

void* allocate(std::size_t n) {
    std::size_t armed = fail_size.load();
    if (armed != 0 && n == armed && fail_size.compare_exchange_strong(armed, 0)) {
        allocation_failed = true;
        throw std::bad_alloc();
    }
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t n) {
    return allocate(n);
}
void* operator new[](std::size_t n) {
    return allocate(n);
}
// The nothrow forms too (the library's temporary buffers use them): every allocation of
// the program then comes from malloc and goes back to free.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return allocate(n);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return allocate(n);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

// Seen by the libraries the program loads (the build hides symbols by default).
extern "C" __attribute__((visibility("default"))) int pthread_create(pthread_t* thread,
                                                                     const pthread_attr_t* attr,
                                                                     void* (*start)(void*),
                                                                     void* arg) {
    if (refusing.load()) {
        ++threads_refused;
        return EAGAIN;
    }
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const auto real = reinterpret_cast<Create>(::dlsym(RTLD_NEXT, "pthread_create"));
    return real ? real(thread, attr, start, arg) : EAGAIN;
}

namespace fault_injection {

FailAllocation::FailAllocation(std::size_t bytes) {
    allocation_failed = false;
    fail_size = bytes;
}
FailAllocation::~FailAllocation() {
    fail_size = 0;
}
bool FailAllocation::failed() const {
    return allocation_failed.load();
}

RefuseThreads::RefuseThreads() {
    threads_refused = 0;
    refusing = true;
}
RefuseThreads::~RefuseThreads() {
    refusing = false;
}
int RefuseThreads::refused() const {
    return threads_refused.load();
}

}  // namespace fault_injection
