#pragma once
// Text helpers of the host: splitting, percent coding, dates, ids (and the shared ones).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/text.h"
#include "platform/base/variant.h"

namespace mailhost {

using platform::iequals;
using platform::to_lower;
using platform::trim;

std::vector<std::string_view> split(std::string_view s, char sep);

// %XX for bytes outside letters, digits and "-._~" (and for the ones given).
std::string percent_encode(std::string_view s, std::string_view also_keep = {});
std::string percent_decode(std::string_view s);

// "2026-12-15T09:30:00", local time.
std::string format_local_time(platform::LocalTime t);
std::optional<platform::LocalTime> parse_local_time(std::string_view s);
platform::LocalTime local_now();

// "Tue, 15 Dec 2026 09:30:00 +0000".
std::string rfc5322_date_now();

// "reminder-time" -> "Reminder-Time".
std::string canonical_field_name(std::string_view key);

// A header field name as the message format has it: one or more printable ASCII
// characters other than ":". Reading and writing hold names to this one rule.
bool is_field_name(std::string_view name);

// True when the text begins with a header field whose name is a field name (after an
// mbox "From " line, which is tolerated).
bool starts_with_header(std::string_view bytes);

std::string hex_encode(std::string_view bytes);
std::optional<std::string> hex_decode(std::string_view hex);
// n random bytes as upper-case hex.
std::string random_hex(size_t n);

}  // namespace mailhost
