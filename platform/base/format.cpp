/*
 * Formats numbers and dates through a C locale object of their own instead of the process locale.
 * FormatLocale reads the separators, grouping and date and time layouts from its locale_t once, in
 * its constructor; strftime then uses the same locale_t for day and month names. format_number
 * turns a pattern into a Pattern, takes 15 decimal digits of the magnitude and rounds on those
 * digits as text. format_date picks a layout by name or by the time itself. The current locale,
 * guarded by one mutex, is made lazily by format_locale and swapped by set_format_locale and
 * ScopedFormatLocale.
 */
#include "platform/base/format.h"

#include <charconv>

#include <langinfo.h>
#include <locale.h>

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <utility>

#include "platform/base/text.h"

namespace platform {

// Owns the locale_t made by newlocale and frees it once. Copies are deleted, so the FormatLocale
// holding it by unique_ptr is its only owner.
struct FormatLocale::Handle {
    locale_t loc = static_cast<locale_t>(nullptr);
    explicit Handle(locale_t l) : loc(l) {}
    ~Handle() {
        if (loc) freelocale(loc);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
};

namespace {

// Only numbers and dates come from the named or environment locale; newlocale with a null base
// takes every other category from the C locale.
constexpr int kCategories = LC_NUMERIC_MASK | LC_TIME_MASK;

std::string langinfo(nl_item item, locale_t loc) {
    const char* s = nl_langinfo_l(item, loc);
    // nl_langinfo_l may give null; turning it into an empty string lets callers test for empty and
    // fall back.
    return s ? s : "";
}

// Turns the locale's GROUPING bytes into sizes. Bytes 3 and 2 give {3, 2}: three digits, then
// twos, as in 12,34,567. A 0 byte ends the list.
std::vector<int> parse_grouping(const std::string& g) {
    std::vector<int> sizes;
    for (unsigned char c : g) {
        if (c == 0 || c >= CHAR_MAX) break;  // CHAR_MAX (and -1) end grouping
        sizes.push_back(c);
    }
    return sizes;
}

// %r, %T and %R spelt out, so the 12-hour hour can lose its padding below.
std::string expand_time_layout(const std::string& layout, const std::string& ampm) {
    std::string out;
    for (size_t i = 0; i < layout.size(); ++i) {
        // A lone '%' at the very end is copied as it stands.
        if (layout[i] != '%' || i + 1 == layout.size()) {
            out += layout[i];
            continue;
        }
        char c = layout[++i];
        if (c == 'r')
            out += ampm.empty() ? "%I:%M:%S %p" : ampm;
        else if (c == 'T')
            out += "%H:%M:%S";
        else if (c == 'R')
            out += "%H:%M";
        else
            out += {'%', c};
    }
    return out;
}

// A 12-hour clock reads "1:15:17 PM", not "01:15:17 PM".
std::string unpad_12_hour(const std::string& layout) {
    std::string out;
    for (size_t i = 0; i < layout.size(); ++i) {
        if (layout[i] != '%' || i + 1 == layout.size()) {
            out += layout[i];
            continue;
        }
        char c = layout[++i];
        // The '-' flag asks strftime for no padding: %I:%M becomes %-I:%M.
        if (c == 'I' || c == 'l')
            out += {'%', '-', c};
        else
            out += {'%', c};
    }
    return out;
}

// The locale's day, month and year order read from its short date, with the
// locale's own names: month first gives "Thursday, December 14, 2000", day first
// "Thursday, 14 December 2000" (with "14." where the short date writes "14."), and
// year first keeps the short date after the day's name.
std::string build_long_date_layout(const std::string& short_date) {
    char first = 0;
    bool dotted_day = false;
    // Only the first date conversion found decides the order. Flags such as '-', '_', '0', 'E' and
    // 'O' between '%' and the letter are stepped over.
    for (size_t i = 0; i + 1 < short_date.size() && !first; ++i) {
        if (short_date[i] != '%') continue;
        size_t j = i + 1;
        while (j < short_date.size() &&
               (short_date[j] == '-' || short_date[j] == '_' || short_date[j] == '0' ||
                short_date[j] == 'E' || short_date[j] == 'O'))
            ++j;
        if (j >= short_date.size()) break;
        switch (short_date[j]) {
            case 'd':
            case 'e':
                first = 'd';
                // A dot right after the day, as in %d.%m.%Y, carries into the long date as "14.".
                dotted_day = j + 1 < short_date.size() && short_date[j + 1] == '.';
                break;
            case 'm':
            case 'b':
            case 'B':
            case 'h':
            case 'D':
                first = 'm';
                break;
            case 'Y':
            case 'y':
            case 'C':
            case 'F':
            case 'G':
                first = 'y';
                break;
            default:
                break;
        }
        i = j;
    }
    if (first == 'm') return "%A, %B %-d, %Y";
    if (first == 'd') return dotted_day ? "%A, %-d. %B %Y" : "%A, %-d %B %Y";
    // With year first, or no recognised conversion, the day's name goes before the short date:
    // "%Y-%m-%d" becomes "%A, %Y-%m-%d".
    return "%A, " + short_date;
}

// ---- numbers ----

struct Pattern {
    // Text copied before and after the digits; escaped and quoted characters land here too.
    std::string prefix, suffix;
    int min_int = 0;     // '0' before the decimal point
    bool group = false;  // ',' among the integer placeholders
    int min_dec = 0;     // '0' after it
    int max_dec = 0;     // '0' and '#' after it
    bool percent = false;
    bool has_digits = false;
};

// Reads a pattern in one pass through four stages: prefix text, integer placeholders, decimals
// after '.', and a suffix from the first non-placeholder on. For "#,##0.0#" it gives min_int 1,
// group, min_dec 1 and max_dec 2.
Pattern parse_pattern(std::string_view f) {
    Pattern p;
    enum { Prefix, Integer, Decimals, Suffix } at = Prefix;
    for (size_t i = 0; i < f.size(); ++i) {
        char c = f[i];
        // ',' counts only once the integer part has begun; before the first digit it is prefix
        // text.
        bool placeholder = c == '0' || c == '#' || c == '.' || (c == ',' && at == Integer);
        if (placeholder && (at == Prefix || at == Integer || at == Decimals)) {
            if (at == Prefix) at = Integer;
            if (c == '.') {
                if (at == Decimals) {  // a second point ends the number
                    at = Suffix;
                    p.suffix += c;
                    continue;
                }
                at = Decimals;
            } else if (c == ',') {
                p.group = true;
            } else {
                p.has_digits = true;
                if (at == Integer) {
                    if (c == '0') ++p.min_int;
                } else {
                    ++p.max_dec;
                    // min_dec is the position of the last '0', so "0.#0" still shows two decimals.
                    if (c == '0') p.min_dec = p.max_dec;
                }
            }
            continue;
        }
        // The first non-placeholder ends the number. Later '0', '#' or '.' characters fall through
        // into the suffix, because placeholders are taken only in the first three stages.
        if (at == Integer || at == Decimals) at = Suffix;
        std::string& text = at == Prefix ? p.prefix : p.suffix;
        if (c == '\\' && i + 1 < f.size()) {
            text += f[++i];
        } else if (c == '"') {
            // An unclosed quote takes the rest of the pattern as literal text.
            size_t end = f.find('"', i + 1);
            if (end == std::string_view::npos) end = f.size();
            text += f.substr(i + 1, end - i - 1);
            i = end;
        } else {
            // An unquoted, unescaped '%' multiplies the value by 100, whether it sits in the
            // prefix or the suffix.
            if (c == '%') p.percent = true;
            text += c;
        }
    }
    return p;
}

// cuts holds each separator's distance from the right end. Sizes {3} on "1234567" give cuts 3 and
// 6, so the output is 1,234,567. A cut equal to the length is never added, so no separator leads.
std::string group_digits(const std::string& digits, const FormatLocale& loc) {
    const auto& sizes = loc.grouping();
    if (sizes.empty() || loc.thousands_separator().empty()) return digits;
    std::vector<size_t> cuts;  // positions from the right
    size_t pos = 0, k = 0;
    for (;;) {
        pos += static_cast<size_t>(sizes[std::min(k, sizes.size() - 1)]);
        ++k;
        if (pos >= digits.size()) break;
        cuts.push_back(pos);
    }
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        size_t from_right = digits.size() - i;
        for (size_t cut : cuts)
            if (cut == from_right && i > 0) out += loc.thousands_separator();
        out += digits[i];
    }
    return out;
}

// The 15 significant decimal digits of |value| and the position of the point in them.
void decimal_digits(double magnitude, std::string& digits, int& point) {
    // Whole numbers below 10^15 are exact in a double and need no printf: their digits
    // padded to 15 (sizes and counts, formatted by the ten thousand in listings).
    if (magnitude < 1e15 && magnitude == std::floor(magnitude)) {
        char whole[16];
        const auto end =
            std::to_chars(whole, whole + sizeof whole, static_cast<std::uint64_t>(magnitude)).ptr;
        digits.assign(whole, end);
        point = static_cast<int>(digits.size());
        // Zeros on the right keep the same meaning as the printf path: 1234 gives digits
        // "123400000000000" and point 4.
        digits.resize(15, '0');
        return;
    }
    char buf[64];
    // %.14e gives one digit, a point and 14 more digits, which are 15 significant digits rounded
    // by printf, then the exponent after 'e'.
    std::snprintf(buf, sizeof buf, "%.14e", magnitude);
    digits.clear();
    const char* s = buf;
    for (; *s && *s != 'e'; ++s)
        if (std::isdigit(static_cast<unsigned char>(*s))) digits += *s;
    // The point counts places from the first digit: 2.675e+00 gives point 1, and 1.5e-03 gives
    // point -2.
    point = (*s == 'e' ? std::atoi(s + 1) : 0) + 1;
}

std::string format_with_pattern(double value, const Pattern& p, const FormatLocale& loc) {
    // Percent scales before any rounding, so 0.12345 with "0.00%" rounds 12.345.
    if (p.percent) value *= 100;
    // A pattern with no digit placeholders shows only its text, with no number.
    if (!p.has_digits) return p.prefix + p.suffix;
    const bool negative = std::signbit(value);
    std::string d;
    int point = 0;
    decimal_digits(std::fabs(value), d, point);
    // A point at or before the first digit gets leading zeros: 0.0015, with digits "150…" and
    // point -2, becomes "000150…" with point 1.
    if (point < 1) {
        d.insert(0, static_cast<size_t>(1 - point), '0');
        point = 1;
    }
    if (static_cast<size_t>(point) > d.size()) d.append(static_cast<size_t>(point) - d.size(), '0');
    // keep is how many digits survive; the digit at keep decides the rounding. 2.675 has digits
    // "267500…" and point 1, so with max_dec 2 keep is 3, d[3] is '5' and the result is 2.68.
    const size_t keep = static_cast<size_t>(point + p.max_dec);
    if (keep < d.size()) {
        const bool up = d[keep] >= '5';  // half away from zero: we work on the magnitude
        d.resize(keep);
        if (up) {
            size_t i = d.size();
            while (i > 0 && d[i - 1] == '9') d[--i] = '0';
            if (i == 0) {
                d.insert(d.begin(), '1');
                ++point;
            } else {
                ++d[i - 1];
            }
        }
    } else {
        d.append(keep - d.size(), '0');
    }
    std::string whole = d.substr(0, static_cast<size_t>(point));
    std::string frac = d.substr(static_cast<size_t>(point));
    // zero is tested after rounding, so -0.001 with "0.00" prints 0.00 without a minus sign.
    const bool zero = d.find_first_not_of('0') == std::string::npos;
    size_t lead = whole.find_first_not_of('0');
    // Leading zeros go, then min_int puts back as many as the pattern's '0's ask: 0.5 with "#.00"
    // prints .50, and with "0.00" it prints 0.50.
    whole = lead == std::string::npos ? "" : whole.substr(lead);
    if (whole.size() < static_cast<size_t>(p.min_int))
        whole.insert(0, static_cast<size_t>(p.min_int) - whole.size(), '0');
    while (frac.size() > static_cast<size_t>(p.min_dec) && frac.back() == '0') frac.pop_back();
    if (p.group) whole = group_digits(whole, loc);
    std::string out;
    // The minus sign goes before the prefix.
    if (negative && !zero) out += '-';
    out += p.prefix;
    out += whole;
    if (!frac.empty()) out += loc.decimal_point() + frac;
    out += p.suffix;
    return out;
}

// Format without a pattern: the shortest text that reads back, no grouping.
std::string general_number(double value, const FormatLocale& loc) {
    char buf[64];
    // %.15G gives up to 15 significant digits and switches to exponent form for very large or
    // small magnitudes; only the '.' is localised.
    std::snprintf(buf, sizeof buf, "%.15G", value);
    std::string s = buf;
    if (auto dot = s.find('.'); dot != std::string::npos) s.replace(dot, 1, loc.decimal_point());
    return s;
}

// One mutex guards current for format_locale, set_format_locale and ScopedFormatLocale. Callers
// get their own shared_ptr, so a locale swapped out stays alive while they still use it.
std::mutex current_mutex;
std::shared_ptr<const FormatLocale> current;  // null: the user's, read on first use

}  // namespace

// Reads every value once, with fallbacks: "." for an empty radix, "%m/%d/%y" for an empty short
// date and "%H:%M:%S" for an empty time layout. %r is expanded before unpadding so that its hour
// is reached too.
FormatLocale::FormatLocale(Private, std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {
    locale_t loc = handle_->loc;
    decimal_point_ = langinfo(RADIXCHAR, loc);
    if (decimal_point_.empty()) decimal_point_ = ".";
    thousands_separator_ = langinfo(THOUSEP, loc);
    grouping_ = parse_grouping(langinfo(GROUPING, loc));
    short_date_ = langinfo(D_FMT, loc);
    if (short_date_.empty()) short_date_ = "%m/%d/%y";
    std::string t = langinfo(T_FMT, loc);
    if (t.empty()) t = "%H:%M:%S";
    long_time_ = unpad_12_hour(expand_time_layout(t, langinfo(T_FMT_AMPM, loc)));
    long_date_ = build_long_date_layout(short_date_);
}

FormatLocale::~FormatLocale() = default;

std::shared_ptr<const FormatLocale> FormatLocale::named(const std::string& name) {
    locale_t loc = newlocale(kCategories, name.c_str(), static_cast<locale_t>(nullptr));
    if (!loc) return nullptr;
    return std::make_shared<const FormatLocale>(Private{}, std::make_unique<Handle>(loc));
}

std::shared_ptr<const FormatLocale> FormatLocale::from_environment() {
    locale_t loc = newlocale(kCategories, "", static_cast<locale_t>(nullptr));
    if (!loc) {
        // One category names a locale that is not installed: keep the other.
        loc = newlocale(kCategories, "C", static_cast<locale_t>(nullptr));
        // On success newlocale reuses its base, so loc is replaced by next. On failure it returns
        // null and leaves the base unchanged, so that category keeps the C locale.
        for (int mask : {LC_NUMERIC_MASK, LC_TIME_MASK})
            if (locale_t next = loc ? newlocale(mask, "", loc) : nullptr) loc = next;
    }
    if (!loc) return nullptr;
    return std::make_shared<const FormatLocale>(Private{}, std::make_unique<Handle>(loc));
}

std::string FormatLocale::strftime(const std::string& layout, LocalTime t) const {
    // An empty layout would make strftime_l return 0, and the loop would grow the buffer for
    // nothing.
    if (layout.empty()) return {};
    const std::tm tm = to_tm(t);
    std::string buf(128, '\0');
    for (;;) {
        // strftime_l returns 0 both for a buffer too small and for an empty result. The buffer
        // grows fourfold from 128; once it is 65536 bytes or more (131072 in these steps), a 0 is
        // taken as the answer and an empty string is returned.
        size_t n = strftime_l(buf.data(), buf.size(), layout.c_str(), &tm, handle_->loc);
        if (n > 0 || buf.size() >= 65536) {
            buf.resize(n);
            return buf;
        }
        buf.resize(buf.size() * 4);
    }
}

std::shared_ptr<const FormatLocale> format_locale() {
    std::lock_guard lock(current_mutex);
    // The environment's locale comes first, then C if that fails. A null put in place by
    // set_format_locale is read again here on the next call.
    if (!current) current = FormatLocale::from_environment();
    if (!current) current = FormatLocale::named("C");
    return current;
}

void set_format_locale(std::shared_ptr<const FormatLocale> locale) {
    std::lock_guard lock(current_mutex);
    current = std::move(locale);
}

ScopedFormatLocale::ScopedFormatLocale(std::shared_ptr<const FormatLocale> locale) {
    std::lock_guard lock(current_mutex);
    // Swaps under the lock and keeps what was there, null included. The destructor restores it
    // through set_format_locale, so nested scopes restore correctly only when they end in reverse
    // order.
    previous_ = std::exchange(current, std::move(locale));
}

ScopedFormatLocale::~ScopedFormatLocale() {
    set_format_locale(std::move(previous_));
}

std::string format_number(double value, std::string_view format, const FormatLocale& locale) {
    // NaN and the infinities are spelt out before any format is looked at, so no pattern applies
    // to them.
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
    // An empty format or "General Number" skips patterns. The three named formats become their
    // patterns, and any other text is taken as a pattern itself.
    if (format.empty() || iequals(format, "General Number")) return general_number(value, locale);
    if (iequals(format, "Standard"))
        format = "#,##0.00";
    else if (iequals(format, "Percent"))
        format = "0.00%";
    else if (iequals(format, "Fixed"))
        format = "0.00";
    return format_with_pattern(value, parse_pattern(format), locale);
}

std::string format_number(double value, std::string_view format) {
    return format_number(value, format, *format_locale());
}

std::string format_date(LocalTime t, std::string_view format, const FormatLocale& locale) {
    using namespace std::chrono;
    if (iequals(format, "Long Date")) return locale.strftime(locale.long_date_layout(), t);
    if (iequals(format, "Long Time")) return locale.strftime(locale.long_time_layout(), t);
    if (iequals(format, "Short Date")) return locale.strftime(locale.short_date_layout(), t);
    // Short Time is a fixed 24-hour %H:%M whatever the locale.
    if (iequals(format, "Short Time")) return locale.strftime("%H:%M", t);
    const local_days day = floor<days>(t);
    // Any other name, "General Date" included, goes by the time itself: day zero shows only the
    // long time, any other midnight only the short date, anything else both. Day zero is tested
    // first, so its midnight still shows a time.
    const bool day_zero = day == local_days{1899y / December / 30};
    const bool midnight = t == day;
    if (day_zero) return locale.strftime(locale.long_time_layout(), t);
    if (midnight) return locale.strftime(locale.short_date_layout(), t);
    return locale.strftime(locale.short_date_layout() + " " + locale.long_time_layout(), t);
}

std::string format_date(LocalTime t, std::string_view format) {
    return format_date(t, format, *format_locale());
}

}  // namespace platform
