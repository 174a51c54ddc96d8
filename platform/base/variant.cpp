/*
 * Converts Variant values between kinds by the host language's rules and reads numbers from text.
 * parse_number is shared by as_long, as_bool, reads_as_number and operator==; a conversion with no
 * rule raises type mismatch, and a number outside 32 bits raises overflow. to_tm, from_tm and
 * now_local pass local times to and from the C library's broken-down form.
 */
#include "platform/base/variant.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "platform/base/host_error.h"
#include "platform/base/text.h"

namespace platform {
namespace {

[[noreturn]] void type_mismatch() {
    throw HostError(err::kTypeMismatch, "Type mismatch");
}

std::int32_t to_long(double d) {
    // Example: 2.5 becomes 2 and 3.5 becomes 4; NaN fails both comparisons below and, like
    // infinity, is reported as Overflow.
    double r = std::nearbyint(d);  // default rounding mode: half to even
    if (!(r >= std::numeric_limits<std::int32_t>::min() &&
          r <= std::numeric_limits<std::int32_t>::max()))
        throw HostError(err::kOverflow, "Overflow");
    return static_cast<std::int32_t>(r);
}

}  // namespace

std::tm to_tm(LocalTime t) {
    using namespace std::chrono;
    const local_days day = floor<days>(t);
    const year_month_day ymd{day};
    const hh_mm_ss<seconds> tod{t - day};
    std::tm tm{};
    tm.tm_year = static_cast<int>(ymd.year()) - 1900;
    tm.tm_mon = static_cast<int>(static_cast<unsigned>(ymd.month())) - 1;
    tm.tm_mday = static_cast<int>(static_cast<unsigned>(ymd.day()));
    tm.tm_hour = static_cast<int>(tod.hours().count());
    tm.tm_min = static_cast<int>(tod.minutes().count());
    tm.tm_sec = static_cast<int>(tod.seconds().count());
    tm.tm_wday = static_cast<int>(weekday{day}.c_encoding());
    // tm_yday counts from January 1 of the same year, so that day is 0; no daylight-saving flag is
    // carried.
    tm.tm_yday = static_cast<int>((day - local_days{ymd.year() / January / 1}).count());
    tm.tm_isdst = 0;
    return tm;
}

LocalTime from_tm(const std::tm& tm) {
    using namespace std::chrono;
    // tm_year counts from 1900 and tm_mon from 0, hence the offsets.
    const local_days date{year{tm.tm_year + 1900} / month{static_cast<unsigned>(tm.tm_mon + 1)} /
                          day{static_cast<unsigned>(tm.tm_mday)}};
    return date + hours{tm.tm_hour} + minutes{tm.tm_min} + seconds{tm.tm_sec};
}

LocalTime now_local() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&now, &tm);
    // time() has whole seconds, so the result has no fraction.
    return from_tm(tm);
}

std::optional<double> parse_number(std::string_view text) {
    std::string_view s = trim(text);
    if (s.empty()) return std::nullopt;
    // "&H" alone is no hex literal; it falls to the decimal parse, which refuses it.
    if (s.size() > 2 && s[0] == '&' && (s[1] == 'H' || s[1] == 'h')) {
        std::string hex(s.substr(2));
        char* end = nullptr;
        unsigned long long v = std::strtoull(hex.c_str(), &end, 16);
        if (end == hex.c_str() || *end != '\0' || hex.size() > 8) return std::nullopt;
        // &H literals of eight digits are signed 32-bit, as the original read them
        return static_cast<double>(static_cast<std::int32_t>(static_cast<std::uint32_t>(v)));
    }
    size_t i = 0;
    if (s[i] == '+' || s[i] == '-') ++i;
    bool digits = false, point = false;
    // One optional sign, then digits with at most one point: "1.5", ".5" and "5." pass, "." alone
    // does not.
    for (; i < s.size(); ++i) {
        if (std::isdigit(static_cast<unsigned char>(s[i]))) {
            digits = true;
        } else if (s[i] == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (!digits) return std::nullopt;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
        size_t start = j;
        while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
        // An exponent needs digits: "1e" and "1e+" are no numbers.
        if (j == start) return std::nullopt;
        i = j;
    }
    // Anything after the number fails: "12abc", "1.2.3".
    if (i != s.size()) return std::nullopt;
    // Not strtod: its decimal point follows the process locale, which a toolkit may
    // have set to the user's.
    if (s.front() == '+') s.remove_prefix(1);
    double d = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), d);
    if (ec == std::errc::result_out_of_range) {
        // Too small reads as 0, too large as infinity (an overflow for the conversions).
        const size_t e = s.find_first_of("eE");
        // Example: "1e-400" reads as 0 and "-1e400" as minus infinity.
        if (e != std::string_view::npos && e + 1 < s.size() && s[e + 1] == '-') return 0.0;
        return s.front() == '-' ? -std::numeric_limits<double>::infinity()
                                : std::numeric_limits<double>::infinity();
    }
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return d;
}

std::optional<std::int32_t> checked_add(std::int32_t a, std::int32_t b) {
    std::int32_t r;
    // Example: 2147483647 + 1 gives no value instead of wrapping.
    if (__builtin_add_overflow(a, b, &r)) return std::nullopt;
    return r;
}

std::string Variant::as_text() const {
    switch (kind()) {
        case Kind::Empty:
            return {};
        case Kind::Text:
            return std::get<std::string>(v_);
        case Kind::Long:
            return std::to_string(std::get<std::int32_t>(v_));
        case Kind::Boolean:
            return std::get<bool>(v_) ? "True" : "False";
        case Kind::Date: {
            auto t = std::get<LocalTime>(v_);
            auto days = std::chrono::floor<std::chrono::days>(t);
            std::chrono::year_month_day ymd{days};
            std::chrono::hh_mm_ss hms{t - days};
            char buf[64];
            // Zero-padded year of four digits, month and day of two, then hours, minutes and
            // seconds.
            std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02ld:%02ld:%02ld", int(ymd.year()),
                          unsigned(ymd.month()), unsigned(ymd.day()), long(hms.hours().count()),
                          long(hms.minutes().count()), long(hms.seconds().count()));
            return buf;
        }
    }
    return {};
}

std::int32_t Variant::as_long() const {
    switch (kind()) {
        case Kind::Empty:
            return 0;
        case Kind::Long:
            return std::get<std::int32_t>(v_);
        case Kind::Boolean:
            // True converts to -1, False to 0.
            return std::get<bool>(v_) ? -1 : 0;
        case Kind::Text: {
            const auto& s = std::get<std::string>(v_);
            // Numeric text first, then "True" or "False" in any ASCII case with spaces around:
            // "2.5" gives 2.
            if (auto d = parse_number(s)) return to_long(*d);
            if (iequals(trim(s), "True")) return -1;
            if (iequals(trim(s), "False")) return 0;
            type_mismatch();
        }
        case Kind::Date:
            type_mismatch();
    }
    type_mismatch();
}

bool Variant::as_bool() const {
    switch (kind()) {
        case Kind::Empty:
            return false;
        case Kind::Long:
            return std::get<std::int32_t>(v_) != 0;
        case Kind::Boolean:
            return std::get<bool>(v_);
        case Kind::Text: {
            const auto& s = std::get<std::string>(v_);
            if (iequals(trim(s), "True")) return true;
            if (iequals(trim(s), "False")) return false;
            // Any non-zero number is true: "-3" and "0.5" are true, "0.0" false.
            if (auto d = parse_number(s)) return *d != 0.0;
            type_mismatch();
        }
        case Kind::Date:
            type_mismatch();
    }
    type_mismatch();
}

LocalTime Variant::as_date() const {
    // Only a Date converts; text is never read as a date here.
    if (auto t = std::get_if<LocalTime>(&v_)) return *t;
    type_mismatch();
}

bool Variant::reads_as_number() const {
    switch (kind()) {
        case Kind::Long:
        case Kind::Boolean:
            return true;
        case Kind::Text:
            return parse_number(std::get<std::string>(v_)).has_value();
        default:
            return false;
    }
}

bool operator==(const Variant& a, const Variant& b) {
    using K = Variant::Kind;
    // Empty is "" against text and 0 against a number: Empty == "" and Empty == 0 both hold.
    if (a.is_empty() && b.is_empty()) return true;
    auto numeric = [](const Variant& v) -> std::optional<double> {
        switch (v.kind()) {
            case K::Empty:
                return 0.0;
            case K::Long:
                return double(*v.long_if());
            case K::Boolean:
                return v.as_bool() ? -1.0 : 0.0;
            case K::Text:
                return parse_number(*v.text_if());
            default:
                return std::nullopt;
        }
    };
    bool a_text = a.kind() == K::Text || a.is_empty();
    bool b_text = b.kind() == K::Text || b.is_empty();
    // Two texts compare by their bytes, so "1" and "1.0" differ, while "1" against the Long 1
    // compares as numbers and is equal.
    if (a_text && b_text) return a.as_text() == b.as_text();
    if (a.kind() == K::Date || b.kind() == K::Date)
        return a.kind() == b.kind() && a.as_date() == b.as_date();
    auto x = numeric(a), y = numeric(b);
    if (x && y) return *x == *y;
    // Text that reads as no number never equals a number or Boolean.
    return false;
}

}  // namespace platform
