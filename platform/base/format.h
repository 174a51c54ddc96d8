#pragma once
// Numbers and dates in the user's look: the one place that reads the locale.
//
// The separators come from the locale's LC_NUMERIC, the date and time layouts and the
// day and month names from its LC_TIME. The process-wide locale is never switched:
// each FormatLocale holds its own locale_t, so formatting is safe from any thread.
//
// Numbers follow the original runtime's Format function as far as the system uses it:
// a pattern of '0' (a digit always shown), '#' (a digit shown when significant),
// ',' between integer placeholders (digit grouping), '.' (decimal separator), '%'
// (value times 100, sign shown) and other characters copied as they stand; or one of
// the named formats "Standard" ("#,##0.00"), "Percent" ("0.00%") and "Fixed" ("0.00").
// Values round half away from zero on their 15-digit decimal form, so 2.675 with
// "0.00" gives 2.68 as it did there.
//
// Dates are local calendar times. "General Date" shows the short date and the long
// time, only the date at midnight and only the time on day zero (30 December 1899).
// The locale has no named long date, so "Long Date" is built from its day and month
// names in the order of its short date: "Thursday, December 14, 2000" (en_US),
// "Donnerstag, 14. Dezember 2000" (de_DE). "Long Time" is the locale's time layout,
// with a 12-hour hour unpadded ("1:15:17 PM").
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/variant.h"

namespace platform {

class FormatLocale {
    struct Private {};  // only named() and from_environment() make one

  public:
    struct Handle;  // the C library's locale object, defined where it is used

    // The installed locale of that name ("de_DE.UTF-8"); null when it is not there.
    static std::shared_ptr<const FormatLocale> named(const std::string& name);
    // The user's locale from the environment (LC_ALL, else LC_NUMERIC / LC_TIME, else
    // LANG), category by category; the plain C locale for what is unset or missing.
    static std::shared_ptr<const FormatLocale> from_environment();

    FormatLocale(Private, std::unique_ptr<Handle> handle);
    ~FormatLocale();
    FormatLocale(const FormatLocale&) = delete;
    FormatLocale& operator=(const FormatLocale&) = delete;

    const std::string& decimal_point() const { return decimal_point_; }
    const std::string& thousands_separator() const { return thousands_separator_; }
    // Group sizes from the right; the last one repeats. Empty: no grouping.
    const std::vector<int>& grouping() const { return grouping_; }
    // strftime layouts.
    const std::string& short_date_layout() const { return short_date_; }
    const std::string& long_date_layout() const { return long_date_; }
    const std::string& long_time_layout() const { return long_time_; }

    // strftime with this locale's names.
    std::string strftime(const std::string& layout, LocalTime t) const;

  private:
    std::unique_ptr<Handle> handle_;
    std::string decimal_point_;
    std::string thousands_separator_;
    std::vector<int> grouping_;
    std::string short_date_;
    std::string long_date_;
    std::string long_time_;
};

// The locale formatting uses: the user's, read once on first use, unless a program or
// test put another in place.
std::shared_ptr<const FormatLocale> format_locale();
// Puts a locale in place for every later call; null goes back to the user's.
void set_format_locale(std::shared_ptr<const FormatLocale> locale);

// Puts a locale in place for its lifetime (tests pin the look with it).
class ScopedFormatLocale {
  public:
    explicit ScopedFormatLocale(std::shared_ptr<const FormatLocale> locale);
    ~ScopedFormatLocale();
    ScopedFormatLocale(const ScopedFormatLocale&) = delete;
    ScopedFormatLocale& operator=(const ScopedFormatLocale&) = delete;

  private:
    std::shared_ptr<const FormatLocale> previous_;
};

// A number with a pattern or named format (see above). Never throws.
std::string format_number(double value, std::string_view format);
std::string format_number(double value, std::string_view format, const FormatLocale& locale);

// A date with "General Date", "Long Date", "Long Time", "Short Date" or "Short Time"
// (names compare without regard to case); an unknown name gives the general date.
std::string format_date(LocalTime t, std::string_view format);
std::string format_date(LocalTime t, std::string_view format, const FormatLocale& locale);

// The shorthands the callers use most.
inline std::string format_general_date(LocalTime t) {
    return format_date(t, "General Date");
}
inline std::string format_long_date(LocalTime t) {
    return format_date(t, "Long Date");
}
inline std::string format_long_time(LocalTime t) {
    return format_date(t, "Long Time");
}

}  // namespace platform
