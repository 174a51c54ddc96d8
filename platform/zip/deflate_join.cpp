#include "platform/zip/deflate_join.h"

#include <zlib.h>

#include <array>
#include <cstddef>

namespace platform::zip::detail {

namespace {

// An inflate state ended however the walk is left.
class Inflater {
  public:
    Inflater() : ok_(inflateInit2(&z_, -MAX_WBITS) == Z_OK) {}
    ~Inflater() {
        if (ok_) inflateEnd(&z_);
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
    bool ok() const { return ok_; }
    z_stream& stream() { return z_; }

  private:
    z_stream z_{};
    bool ok_;
};

}  // namespace

bool continue_stream(std::vector<unsigned char>& stream) {
    if (stream.empty()) return false;
    Inflater inflater;
    if (!inflater.ok()) return false;
    z_stream& z = inflater.stream();
    // Where each block header's last-block bit is: inflate stops at every block's end
    // (Z_BLOCK), telling how many bits of the last byte it took are left, and the next
    // header starts at the lowest of them.
    size_t last_byte = 0;
    unsigned last_bit = 1;  // the first header's, at the stream's first bit
    std::array<unsigned char, 64 * 1024> junk;
    z.next_in = stream.data();
    z.avail_in = static_cast<uInt>(stream.size());
    int unused = 0;
    for (;;) {
        z.next_out = junk.data();
        z.avail_out = static_cast<uInt>(junk.size());
        const int rc = inflate(&z, Z_BLOCK);
        // The end is seen at the last block's end, before inflate would report it.
        if (rc != Z_OK) return false;
        if (!(z.data_type & 128)) continue;  // within a block
        const size_t taken = stream.size() - z.avail_in;
        if (z.data_type & 64) {
            // The block just ended was the last: its header's bit is the one to clear.
            unused = z.data_type & 7;
            if (z.avail_in != 0) return false;  // bytes after the stream's end
            break;
        }
        const int left = z.data_type & 7;
        last_byte = left != 0 ? taken - 1 : taken;
        last_bit = left != 0 ? 0x100u >> left : 1u;
    }
    if (last_byte >= stream.size()) return false;
    stream[last_byte] = static_cast<unsigned char>(stream[last_byte] & ~last_bit);
    // An empty stored block: its three header bits (not last, stored) are zero and fit
    // in what is left of the last byte, or take a new one; then its lengths, 0 and ~0.
    if (unused < 3) stream.push_back(0);
    for (unsigned char c : {0x00, 0x00, 0xff, 0xff}) stream.push_back(c);
    return true;
}

}  // namespace platform::zip::detail
