#pragma once
// What the message reader and writer share: GMime's strings, a part's bytes, a buffered
// write to a descriptor, and the attachment of a message that was read.
#include <gmime/gmime.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "host/store/gobject_ptr.h"
#include "host/store/message.h"
#include "platform/base/host_error.h"
#include "platform/base/write_error.h"

namespace mailhost {

struct GFreeString {
    char* p;
    explicit GFreeString(char* s) : p(s) {}
    ~GFreeString() { g_free(p); }
    GFreeString(const GFreeString&) = delete;
    GFreeString& operator=(const GFreeString&) = delete;
    std::string str() const { return p ? std::string(p) : std::string(); }
};

// A header value on one line: line breaks become blanks.
std::string one_line(const std::string& value);

// The content of a part, decoded; ParseError when it cannot be.
std::string decode_content(GMimeDataWrapper* wrapper);

// A part as it is written, every byte of it: a NUL in a header of a received part must
// not cut what follows.
std::string object_bytes(GMimeObject* obj);

// Writes what `write` puts into a GMime stream to `fd`, which stays open; HostError
// naming `what` when any of it could not be written. Not GMime's file stream: its
// flush is an fsync, which is the caller's to decide.
template <class Write>
void write_buffered(int fd, const char* what, Write write) {
    auto out = GRef<GMimeStream>::adopt(g_mime_stream_pipe_new(fd));
    g_mime_stream_pipe_set_owner(GMIME_STREAM_PIPE(out.get()), FALSE);
    auto buffered = GRef<GMimeStream>::adopt(
        g_mime_stream_buffer_new(out.get(), GMIME_STREAM_BUFFER_BLOCK_WRITE));
    errno = 0;
    const bool written = write(buffered.get()) >= 0 && g_mime_stream_flush(buffered.get()) == 0;
    // A write cut short by a full disk or the file size limit does not always reach
    // what the streams above return; the descriptor's stream marks itself ended.
    if (!written || g_mime_stream_eos(out.get()))
        throw platform::HostError(
            platform::write_error_number(errno),
            std::string("cannot write ") + what + ": " + std::strerror(errno ? errno : EIO));
}

class MessageFileOrigin;

// An attachment of a message that was read: decoded from the message as it is used,
// never kept decoded.
class PartSource : public ContentSource {
  public:
    PartSource(GRef<GMimePart> part, std::shared_ptr<const MessageFileOrigin> origin)
        : part_(std::move(part)), origin_(std::move(origin)) {}
    std::string load() const override {
        check_origin();
        return decode_content(encoded());
    }
    // The content as it came in the message, still encoded.
    GMimeDataWrapper* encoded() const { return g_mime_part_get_content(part_.get()); }
    std::uint64_t bytes() const {
        if (!bytes_) {
            check_origin();
            auto counter = GRef<GMimeStream>::adopt(g_mime_stream_null_new());
            if (encoded() && g_mime_data_wrapper_write_to_stream(encoded(), counter.get()) < 0)
                throw ParseError("attachment content cannot be decoded");
            bytes_ = GMIME_STREAM_NULL(counter.get())->written;
        }
        return *bytes_;
    }
    void write_to(int fd) const {
        if (!encoded()) return;
        check_origin();
        write_buffered(fd, "the attachment", [this](GMimeStream* out) {
            return g_mime_data_wrapper_write_to_stream(encoded(), out);
        });
    }

  private:
    void check_origin() const;
    GRef<GMimePart> part_;
    std::shared_ptr<const MessageFileOrigin> origin_;
    mutable std::optional<std::uint64_t> bytes_;
};

}  // namespace mailhost
