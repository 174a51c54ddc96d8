/*
 * Text helpers for the store: splitting, percent and hex coding, local-time text, RFC 5322 dates
 * and header-field checks. Each function is self-contained and keeps no state between calls.
 * Codings pair up so that decoding undoes encoding, and the time formatter writes text the parser
 * reads back.
 */
#include "host/store/text_util.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/base/random.h"

namespace mailhost {

// Always yields at least one piece, and the pieces are views into s, so s must outlive them: ""
// gives {""} and "a,,b," gives {"a", "", "b", ""}.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> out;
    size_t start = 0;
    for (;;) {
        const size_t pos = s.find(sep, start);
        out.push_back(
            s.substr(start, pos == std::string_view::npos ? std::string_view::npos : pos - start));
        if (pos == std::string_view::npos) break;
        start = pos + 1;
    }
    return out;
}

// Letters, digits and "-._~" stay as they are, as do characters in also_keep. '%' is always coded
// so percent_decode can undo the result; a space becomes "%20", with upper-case hex.
std::string percent_encode(std::string_view s, std::string_view also_keep) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' ||
            (c != '%' && also_keep.find(static_cast<char>(c)) != std::string_view::npos)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string percent_decode(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // A '%' not followed by two hex digits is copied unchanged, so "%G1" and a trailing "%4"
        // pass through as text.
        if (s[i] == '%' && i + 2 < s.size() &&
            std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::string format_local_time(platform::LocalTime t) {
    using namespace std::chrono;
    // Flooring to days, not truncating, keeps the time of day non-negative for times before the
    // epoch. Fractions of a second are dropped, and the text has no zone.
    const auto day = floor<days>(t);
    const year_month_day ymd(day);
    const hh_mm_ss hms(t - day);
    char buf[96];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02ld:%02ld:%02ld", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<long>(hms.hours().count()), static_cast<long>(hms.minutes().count()),
                  static_cast<long>(hms.seconds().count()));
    return buf;
}

std::optional<platform::LocalTime> parse_local_time(std::string_view s) {
    using namespace std::chrono;
    int y = 0;
    unsigned mo = 0, d = 0, h = 0, mi = 0, se = 0;
    const std::string text(trim(s));
    // Needs at least year, month and day, so a bare date parses at midnight. Missing time fields
    // stay 0, and surrounding blanks are trimmed first.
    if (std::sscanf(text.c_str(), "%d-%u-%uT%u:%u:%u", &y, &mo, &d, &h, &mi, &se) < 3)
        return std::nullopt;
    const year_month_day ymd{year(y), month(mo), day(d)};
    // Seconds may be 60 to admit a leap second. Invalid dates such as month 13 are refused.
    if (!ymd.ok() || h > 23 || mi > 59 || se > 60) return std::nullopt;
    return local_days(ymd) + hours(h) + minutes(mi) + seconds(se);
}

platform::LocalTime local_now() {
    return platform::now_local();
}

std::string rfc5322_date_now() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[128];
    // Day and month names in English whatever the locale, as the format demands.
    static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // tm_gmtoff is in seconds east of UTC, so off is in minutes: -330 prints as "-0530".
    const long off = tm.tm_gmtoff / 60;
    std::snprintf(buf, sizeof buf, "%s, %d %s %04d %02d:%02d:%02d %c%02ld%02ld", days[tm.tm_wday],
                  tm.tm_mday, months[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                  tm.tm_sec, off < 0 ? '-' : '+', (off < 0 ? -off : off) / 60,
                  (off < 0 ? -off : off) % 60);
    return buf;
}

std::string canonical_field_name(std::string_view key) {
    std::string out(key);
    bool up = true;
    for (char& c : out) {
        // Upper-cases the first letter and each letter after '-', lower-cases the rest:
        // "content-TYPE" becomes "Content-Type".
        c = up ? platform::ascii_upper(c) : platform::ascii_lower(c);
        up = c == '-';
    }
    return out;
}

bool is_field_name(std::string_view name) {
    // Printable ASCII from '!' to '~' except ':', and never empty.
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return static_cast<unsigned char>(c) > 32 && static_cast<unsigned char>(c) < 127 &&
               c != ':';
    });
}

bool starts_with_header(std::string_view bytes) {
    // A leading "From " line of an mbox export is tolerated, as GMime skips it.
    if (bytes.starts_with("From ")) {
        const size_t nl = bytes.find('\n');
        // A "From " line with nothing after it has no header to find.
        if (nl == std::string_view::npos) return false;
        bytes.remove_prefix(nl + 1);
    }
    // The colon must be on the first line, so a body line like "hello: x" further down does not
    // count.
    const size_t colon = bytes.substr(0, bytes.find('\n')).find(':');
    if (colon == std::string_view::npos) return false;
    std::string_view name = bytes.substr(0, colon);
    // Blanks may stand between a name and its colon.
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    return is_field_name(name);
}

std::string hex_encode(std::string_view bytes) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    return out;
}

std::optional<std::string> hex_decode(std::string_view hex) {
    // An odd length or any non-hex digit gives nullopt; digits may be either case, and "" decodes
    // to "".
    if (hex.size() % 2) return std::nullopt;
    std::string out;
    for (size_t i = 0; i < hex.size(); i += 2) {
        auto nib = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            c = platform::ascii_upper(c);
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            return -1;
        };
        const int a = nib(hex[i]), b = nib(hex[i + 1]);
        if (a < 0 || b < 0) return std::nullopt;
        out += static_cast<char>(a * 16 + b);
    }
    return out;
}

std::string random_hex(size_t n) {
    // Yields 2n upper-case hex digits, so 16 bytes give 32.
    return hex_encode(platform::random_bytes(n));
}

}  // namespace mailhost
