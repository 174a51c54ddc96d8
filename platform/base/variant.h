#pragma once
// The loosely typed value that settings, host properties and form controls hold,
// with the conversion rules the logic relies on (absent reads as "" and 0, a switch
// is true when non-zero, additions that would overflow are refused).
#include <chrono>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace platform {

using LocalTime = std::chrono::local_seconds;

class Variant {
  public:
    enum class Kind { Empty, Text, Long, Boolean, Date };

    Variant() = default;
    Variant(std::string text) : v_(std::move(text)) {}
    Variant(std::string_view text) : v_(std::string(text)) {}
    Variant(const char* text) : v_(std::string(text)) {}
    Variant(std::int32_t n) : v_(n) {}
    Variant(bool b) : v_(b) {}
    Variant(LocalTime t) : v_(t) {}

    Kind kind() const { return static_cast<Kind>(v_.index()); }
    bool is_empty() const { return kind() == Kind::Empty; }

    // Conversions raise HostError 13 (type mismatch) or 6 (overflow) as the
    // original runtime did; callers run them as steps.
    std::string as_text() const;   // Empty "", Long decimal, Boolean "True"/"False"
    std::int32_t as_long() const;  // Empty 0; numeric text rounds half to even
    bool as_bool() const;          // Empty false; non-zero true; "True"/"False"
    LocalTime as_date() const;

    // True for a number, or a text that reads as one (blanks around allowed).
    bool reads_as_number() const;

    // Loose comparison: Empty equals "" and 0; text and number compare as numbers
    // when the text reads as one, otherwise as text (case-sensitive).
    friend bool operator==(const Variant& a, const Variant& b);

    const std::string* text_if() const { return std::get_if<std::string>(&v_); }
    const std::int32_t* long_if() const { return std::get_if<std::int32_t>(&v_); }

  private:
    std::variant<std::monostate, std::string, std::int32_t, bool, LocalTime> v_;
};

// Calendar fields of a local time and back (tm_isdst 0), and the time now, to the second.
std::tm to_tm(LocalTime t);
LocalTime from_tm(const std::tm& tm);
LocalTime now_local();

// Reads text as a number the way the original runtime did: optional blanks, sign,
// digits, one decimal point, optional exponent; "&H" hex. Empty text is not a number.
std::optional<double> parse_number(std::string_view text);

// a + b, or nothing when the sum leaves the signed 32-bit range.
std::optional<std::int32_t> checked_add(std::int32_t a, std::int32_t b);

}  // namespace platform
