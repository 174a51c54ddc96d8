#pragma once
// The one error type of the system's layers: a number the logs keep and a text.
#include <cstdio>
#include <stdexcept>
#include <string>

namespace platform {

struct HostError : std::runtime_error {
    long number;
    std::string description;

    HostError(long n, std::string text)
        : std::runtime_error(text), number(n), description(std::move(text)) {}
};

// Numbers the layers share, kept as the original platform numbered them, so log
// lines read the same.
namespace err {
inline constexpr long kInvalidProcedureCall = 5;
inline constexpr long kOverflow = 6;
inline constexpr long kTypeMismatch = 13;
inline constexpr long kFileNotFound = 53;
inline constexpr long kDeviceIO = 57;
inline constexpr long kPermissionDenied = 70;
inline constexpr long kPathNotFound = 76;
inline constexpr long kCannotCreateObject = 429;
inline constexpr long kObjectRequired = 424;
inline constexpr long kObjectNotSet = 91;   // a call on an empty object variable
inline constexpr long kNotSupported = 438;  // "Object doesn't support this property or method"
}  // namespace err

// What the exception being handled says, for the log line of a catch-all:
// "Error#: N Description: ..." for ours, the what() text for others.
inline std::string current_exception_text() {
    try {
        throw;
    } catch (const HostError& e) {
        return "Error#: " + std::to_string(e.number) + " Description: " + e.description;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "an exception of unknown type";
    }
}

// The log line of a catch-all in a layer without a log of its own: standard error.
inline void log_caught(const char* where) {
    std::fprintf(stderr, "trimly: %s: %s\n", where, current_exception_text().c_str());
}

}  // namespace platform
