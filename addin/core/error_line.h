#pragma once
// The error log's line of a failed step: "PROCEDURE Error#: N Description: TEXT".
#include <string>
#include <string_view>

#include "platform/base/host_error.h"

namespace trimly {

inline std::string ErrorLine(std::string_view procedure, long number,
                             std::string_view description) {
    std::string line(procedure);
    line += " Error#: " + std::to_string(number) + " Description: ";
    line += description;
    return line;
}

inline std::string ErrorLine(std::string_view procedure, const platform::HostError& e) {
    return ErrorLine(procedure, e.number, e.description);
}

}  // namespace trimly
