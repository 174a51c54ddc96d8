/*
 * Encodes bytes as base64 in lines and decodes it back in pieces. The encoder sizes the output
 * once and writes each line of up to kBase64LineBytes input bytes, followed by "\n". The decoder
 * keeps a partial group, pending "=" and a pending carriage return across feed calls, so text may
 * be split anywhere, and finish checks the tail. decode_plain_base64 runs both over one text.
 */
#include "platform/base/base64.h"

#include <algorithm>
#include <array>

namespace platform {

namespace {

constexpr std::uint8_t kNot = 0xFF;

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Every byte outside the alphabet maps to 0xFF, whose 0xC0 bits the fast path tests for.
constexpr std::array<std::uint8_t, 256> make_values() {
    std::array<std::uint8_t, 256> v{};
    for (auto& x : v) x = kNot;
    for (size_t i = 0; i < kAlphabet.size(); ++i)
        v[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
    return v;
}

constexpr std::array<std::uint8_t, 256> kValues = make_values();

}  // namespace

void append_base64_lines(const unsigned char* in, std::size_t n, std::string& out) {
    const size_t start = out.size();
    // The output is sized for four characters per started group plus one newline per line, then
    // trimmed to what was written.
    out.resize(start + (n + 2) / 3 * 4 + (n + kBase64LineBytes - 1) / kBase64LineBytes);
    char* o = out.data() + start;
    for (size_t line = 0; line < n; line += kBase64LineBytes) {
        const size_t end = std::min(n, line + kBase64LineBytes);
        size_t i = line;
        for (; i + 3 <= end; i += 3) {
            const unsigned v = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
            o[0] = kAlphabet[v >> 18];
            o[1] = kAlphabet[(v >> 12) & 63];
            o[2] = kAlphabet[(v >> 6) & 63];
            o[3] = kAlphabet[v & 63];
            o += 4;
        }
        if (i < end) {
            // One leftover byte gives two characters and "==", two give three and "=". For
            // example, "M" becomes "TQ==".
            const bool two = i + 1 < end;
            const unsigned v = (in[i] << 16) | (two ? in[i + 1] << 8 : 0);
            o[0] = kAlphabet[v >> 18];
            o[1] = kAlphabet[(v >> 12) & 63];
            o[2] = two ? kAlphabet[(v >> 6) & 63] : '=';
            o[3] = '=';
            o += 4;
        }
        *o++ = '\n';
    }
    out.resize(static_cast<size_t>(o - out.data()));
}

bool PlainBase64Decoder::feed(std::string_view piece) {
    if (failed_) return false;
    const size_t before = out_.size();
    // Four characters give at most three bytes, and the extra 3 covers a group completed from a
    // previous piece's leftovers.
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
        // A CR must be followed at once by LF, or decoding fails.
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
        // Any data character after padding fails.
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
    // Without padding the text must end on a whole group, so "QQ" fails.
    if (padding_ == 0) return have_ == 0;
    if (have_ + padding_ != 4) return false;
    // What an encoder writes leaves the bits under the padding zero.
    if (have_ == 2) {
        // For "QQ==", the group is 0x410: its low 4 bits are zero and 0x41, "A", is output. Three
        // characters carry 18 bits: the top 16 become two bytes and the low 2 must be zero.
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
    // On failure the partial output is discarded and nullopt returned.
    if (!d.feed(text) || !d.finish()) return std::nullopt;
    return out;
}

}  // namespace platform
