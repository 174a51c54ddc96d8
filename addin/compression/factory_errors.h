#pragma once
// The self-extractor factory's result codes as texts, and the log entry for one.
#include <cstdint>
#include <string>

namespace trimly {

// The text for a factory code; empty for a code the factory does not define.
std::string FactoryErrorText(std::int32_t code);

// The text LogFactoryError writes for a code.
std::string FactoryErrorLogText(std::int32_t code);

// For a code other than 0: an information event in the system log (where there is
// one) through the platform's own writer, and a dated line in the error log file.
void LogFactoryError(std::int32_t code);

}  // namespace trimly
