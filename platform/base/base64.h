#pragma once
// Base64 as mail carries it, in lines.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Bytes per line of base64 as mail writes it: 76 characters, then a line break.
inline constexpr std::size_t kBase64LineBytes = 57;

// Appends `n` bytes as such lines to `out` (`n` a multiple of kBase64LineBytes, or the
// last piece), the last line padded with "=".
void append_base64_lines(const unsigned char* in, std::size_t n, std::string& out);

// Decodes base64 that is written the plain way: lines of the alphabet ended by LF or
// CR LF, "=" padding only at the very end, a whole number of groups. Anything else
// (stray characters, padding inside, a group cut short, bits set under the padding)
// fails: such text is for a decoder that knows what mail programs make of it. Fed in
// pieces of any size, the decoded bytes appended to `out` as they come.
class PlainBase64Decoder {
  public:
    explicit PlainBase64Decoder(std::string& out) : out_(out) {}
    // False once the text is not plain base64.
    bool feed(std::string_view piece);
    // True when the whole text was plain base64.
    bool finish();

  private:
    std::string& out_;
    std::uint32_t group_ = 0;
    int have_ = 0;     // characters of the group so far
    int padding_ = 0;  // "=" seen: only line ends may follow
    bool cr_ = false;  // a CR that a LF must follow
    bool failed_ = false;
};

// The whole of `text` decoded, or nothing when it is not plain base64.
std::optional<std::string> decode_plain_base64(std::string_view text);

}  // namespace platform
