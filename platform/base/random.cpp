#include "platform/base/random.h"

#include <pthread.h>
#include <sys/random.h>

#include <cstring>

namespace platform {

namespace {

// One getrandom call fills a pool that the next small draws take from: a run names a
// folder, a file and a boundary per message. Each thread has its own pool, and a fork's
// child drops the one it inherited, so no two threads or processes hand out the same bytes.
struct RandomPool {
    unsigned char bytes[256];
    size_t left = 0;
};
thread_local RandomPool pool;

void drop_pool() {
    pool.left = 0;
}

void fill(unsigned char* out, size_t n) {
    size_t got = 0;
    while (got < n) {
        const ssize_t r = getrandom(out + got, n - got, 0);
        if (r > 0) got += static_cast<size_t>(r);
    }
}

}  // namespace

std::string random_bytes(size_t n) {
    std::string bytes(n, '\0');
    auto* out = reinterpret_cast<unsigned char*>(bytes.data());
    if (n > sizeof pool.bytes / 4) {
        fill(out, n);
        return bytes;
    }
    [[maybe_unused]] static const int registered = ::pthread_atfork(nullptr, nullptr, drop_pool);
    if (pool.left < n) {
        fill(pool.bytes, sizeof pool.bytes);
        pool.left = sizeof pool.bytes;
    }
    // Taken from the end, and wiped there: a byte is handed out once.
    pool.left -= n;
    std::memcpy(out, pool.bytes + pool.left, n);
    std::memset(pool.bytes + pool.left, 0, n);
    return bytes;
}

std::string random_letters(size_t n) {
    static constexpr char kLetters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string letters = random_bytes(n);
    for (char& c : letters) c = kLetters[static_cast<unsigned char>(c) % (sizeof kLetters - 1)];
    return letters;
}

}  // namespace platform
