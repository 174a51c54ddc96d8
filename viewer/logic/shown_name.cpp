#include "viewer/logic/shown_name.h"

#include <string_view>

namespace trimview {

namespace {

// Bytes of the blank at the start of `s`, 0 when it starts with none: ASCII space and
// tab, no-break space, the typographic spaces and the invisible ones (U+2000-U+200D,
// U+2028, U+2029, U+202F, U+205F, U+2060, U+3000, U+FEFF).
size_t blank_at(std::string_view s) {
    if (s.empty()) return 0;
    const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    if (b(0) == ' ' || b(0) == '\t') return 1;
    if (s.size() >= 2 && b(0) == 0xC2 && b(1) == 0xA0) return 2;
    if (s.size() < 3) return 0;
    if (b(0) == 0xE2 && b(1) == 0x80 &&
        ((b(2) >= 0x80 && b(2) <= 0x8D) || b(2) == 0xA8 || b(2) == 0xA9 || b(2) == 0xAF))
        return 3;
    if (b(0) == 0xE2 && b(1) == 0x81 && (b(2) == 0x9F || b(2) == 0xA0)) return 3;
    if (b(0) == 0xE3 && b(1) == 0x80 && b(2) == 0x80) return 3;
    if (b(0) == 0xEF && b(1) == 0xBB && b(2) == 0xBF) return 3;
    return 0;
}

}  // namespace

std::string shown_entry_name(const std::string& name) {
    std::string out;
    std::string_view rest = name;
    while (!rest.empty()) {
        size_t run_bytes = 0;
        int blanks = 0;
        while (const size_t n = blank_at(rest.substr(run_bytes))) {
            run_bytes += n;
            ++blanks;
        }
        if (run_bytes == 0) {
            out += rest.front();
            rest.remove_prefix(1);
            continue;
        }
        if (run_bytes == 1 && rest.front() == ' ') {
            out += ' ';
        } else {
            if (!out.empty()) out += ' ';
            out += "[" + std::to_string(blanks) + (blanks == 1 ? " blank]" : " blanks]");
            if (run_bytes < rest.size()) out += ' ';
        }
        rest.remove_prefix(run_bytes);
    }
    return out;
}

}  // namespace trimview
