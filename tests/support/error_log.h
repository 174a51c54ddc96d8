#pragma once
// The add-in's error log, as the tests read it back.
#include <filesystem>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "addin/core/install_paths.h"
#include "tests/support/testing.h"

namespace addin_testing {

// The add-in's error log in its work folder; empty when it wrote none.
inline std::string error_log_text() {
    std::error_code ec;
    const std::filesystem::path path = trimly::TempFolderPath() + "Ziptemp/trimly.log";
    return std::filesystem::exists(path, ec) ? testing_support::read_file(path) : std::string();
}
// Its lines, each still ending in the '\r' of the log's line ends.
inline std::vector<std::string> error_log_lines() {
    std::vector<std::string> out;
    std::istringstream in(error_log_text());
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

}  // namespace addin_testing
