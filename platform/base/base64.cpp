#include "platform/base/base64.h"

#include <array>

namespace platform {

namespace {

constexpr std::uint8_t kNot = 0xFF;

constexpr std::array<std::uint8_t, 256> make_values() {
    std::array<std::uint8_t, 256> v{};
    for (auto& x : v) x = kNot;
    constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (size_t i = 0; i < alphabet.size(); ++i)
        v[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
    return v;
}

constexpr std::array<std::uint8_t, 256> kValues = make_values();

}  // namespace

bool PlainBase64Decoder::feed(std::string_view piece) {
    if (failed_) return false;
    const size_t before = out_.size();
    out_.resize(before + piece.size() / 4 * 3 + 3);
    char* o = out_.data() + before;
    const auto* in = reinterpret_cast<const unsigned char*>(piece.data());
    const size_t n = piece.size();
    size_t i = 0;
    while (i < n) {
        // Whole groups between line ends, as nearly all of the text comes.
        if (have_ == 0 && padding_ == 0 && !cr_) {
            while (i + 4 <= n) {
                const std::uint32_t a = kValues[in[i]], b = kValues[in[i + 1]],
                                    c = kValues[in[i + 2]], d = kValues[in[i + 3]];
                if ((a | b | c | d) & 0xC0) break;
                const std::uint32_t g = (a << 18) | (b << 12) | (c << 6) | d;
                o[0] = static_cast<char>(g >> 16);
                o[1] = static_cast<char>((g >> 8) & 0xFF);
                o[2] = static_cast<char>(g & 0xFF);
                o += 3;
                i += 4;
            }
            if (i == n) break;
        }
        const unsigned char c = in[i++];
        if (cr_) {
            if (c != '\n') {
                failed_ = true;
                break;
            }
            cr_ = false;
            continue;
        }
        if (c == '\n') continue;
        if (c == '\r') {
            cr_ = true;
            continue;
        }
        if (c == '=') {
            // One or two at the end of a group of which two or three characters came.
            if (have_ < 2 || have_ + padding_ >= 4) {
                failed_ = true;
                break;
            }
            ++padding_;
            continue;
        }
        const std::uint8_t v = kValues[c];
        if (v == kNot || padding_ > 0) {
            failed_ = true;
            break;
        }
        group_ = (group_ << 6) | v;
        if (++have_ == 4) {
            o[0] = static_cast<char>(group_ >> 16);
            o[1] = static_cast<char>((group_ >> 8) & 0xFF);
            o[2] = static_cast<char>(group_ & 0xFF);
            o += 3;
            group_ = 0;
            have_ = 0;
        }
    }
    out_.resize(static_cast<size_t>(o - out_.data()));
    return !failed_;
}

bool PlainBase64Decoder::finish() {
    if (failed_ || cr_) return false;
    if (padding_ == 0) return have_ == 0;
    if (have_ + padding_ != 4) return false;
    // What an encoder writes leaves the bits under the padding zero.
    if (have_ == 2) {
        if (group_ & 0xF) return false;
        out_ += static_cast<char>(group_ >> 4);
    } else {
        if (group_ & 0x3) return false;
        out_ += static_cast<char>(group_ >> 10);
        out_ += static_cast<char>((group_ >> 2) & 0xFF);
    }
    return true;
}

std::optional<std::string> decode_plain_base64(std::string_view text) {
    std::string out;
    PlainBase64Decoder d(out);
    if (!d.feed(text) || !d.finish()) return std::nullopt;
    return out;
}

}  // namespace platform
