/*
 * Escapes text for a terminal in one pass: printable ASCII and valid UTF-8 characters are copied,
 * while controls, bidirectional marks, backslashes and bytes outside valid UTF-8 become escapes.
 * utf8_sequence decodes each non-ASCII sequence so that its code point can be tested.
 */
#include "platform/base/terminal_text.h"

#include <cstdio>

namespace platform {

namespace {

// Length of the valid UTF-8 sequence at `s` and its code point; 0 when it is none.
size_t utf8_sequence(std::string_view s, char32_t& cp) {
    const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = b(0);
    size_t n = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        n = 2;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        n = 3;
        cp = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        n = 4;
        cp = lead & 0x07;
    } else {
        return 0;
    }
    // s runs to the end of the text, so a sequence cut off there counts as none.
    if (s.size() < n) return 0;
    for (size_t i = 1; i < n; ++i) {
        if ((b(i) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b(i) & 0x3F);
    }
    // Overlong forms, surrogates and what lies past U+10FFFF are no characters.
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

bool reorders(char32_t cp) {
    // LRE to RLO, the isolates LRI to PDI, LRM, RLM and the Arabic letter mark.
    return (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069) || cp == 0x200E ||
           cp == 0x200F || cp == 0x061C;
}

std::string hex(const char* format, unsigned value) {
    // Sixteen bytes hold the longest escape written, with its terminating zero.
    char buf[16];
    std::snprintf(buf, sizeof buf, format, value);
    return buf;
}

}  // namespace

std::string terminal_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if (c == '\\') {
                out += "\\\\";
            } else if (c == '\t') {
                out += "\\t";
            } else if (c == '\n') {
                out += "\\n";
            } else if (c == '\r') {
                out += "\\r";
            } else if (c < 0x20 || c == 0x7F) {
                out += hex("\\x%02x", c);
            } else {
                out += static_cast<char>(c);
            }
            ++i;
            continue;
        }
        char32_t cp = 0;
        const size_t n = utf8_sequence(text.substr(i), cp);
        // A byte that starts no valid sequence is escaped alone and the next byte looked at
        // afresh: a lone 0xFF becomes "\xff".
        if (n == 0) {
            out += hex("\\x%02x", c);
            ++i;
            continue;
        }
        if ((cp >= 0x80 && cp <= 0x9F) || reorders(cp))
            out += hex("\\u%04x", static_cast<unsigned>(cp));
        else
            out.append(text.substr(i, n));
        i += n;
    }
    return out;
}

}  // namespace platform
