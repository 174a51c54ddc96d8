#pragma once
// Test content and archive checks with the common zip tools, for tests that make and
// read back archives through the add-in.
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/testing.h"

namespace testing_support {

// Bytes that deflate cannot shrink, the same for the same seed.
inline std::string random_bytes(std::size_t n, unsigned seed) {
    std::string s(n, '\0');
    unsigned x = seed * 2654435761u + 1;
    for (char& c : s) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x & 0xFF);
    }
    return s;
}

// Text that deflate shrinks well.
inline std::string text_bytes(std::size_t n, const std::string& word) {
    std::string s;
    for (std::size_t i = 0; s.size() < n; ++i) s += word + " " + std::to_string(i % 97) + "\n";
    s.resize(n);
    return s;
}

// Both common tools accept the archive.
inline void expect_valid_zip(const std::filesystem::path& archive,
                             const std::string& password = {}) {
    const std::string pw = password.empty() ? "" : " -P " + shell_quote(password);
    auto unzip = run_command("unzip -t" + pw + " " + shell_quote(archive));
    EXPECT_EQ(unzip.status, 0) << unzip.output;
    const std::string pw7 = password.empty() ? "" : " -p" + shell_quote(password);
    auto seven = run_command("7z t" + pw7 + " " + shell_quote(archive));
    EXPECT_EQ(seven.status, 0) << seven.output;
}

// An entry's bytes as unzip gives them (empty when it cannot).
inline std::string entry_bytes(const std::filesystem::path& archive, const std::string& entry,
                               const std::string& password = {}) {
    const std::string pw = password.empty() ? "" : " -P " + shell_quote(password);
    return run_command("unzip -p" + pw + " " + shell_quote(archive) + " " + shell_quote(entry) +
                       " 2>/dev/null")
        .output;
}

// The entries' names in the archive's order, as zipinfo lists them.
inline std::vector<std::string> entries(const std::filesystem::path& archive) {
    auto r = run_command("zipinfo -1 " + shell_quote(archive) + " 2>/dev/null");
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < r.output.size()) {
        std::size_t end = r.output.find('\n', start);
        if (end == std::string::npos) end = r.output.size();
        if (end > start) out.push_back(r.output.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// Each entry's Unix permissions as zipinfo shows them ("-rw-r--r--"), by name.
inline std::map<std::string, std::string> entry_modes(const std::filesystem::path& archive) {
    auto r = run_command("zipinfo " + shell_quote(archive) + " 2>/dev/null");
    std::map<std::string, std::string> out;
    std::istringstream lines(r.output);
    for (std::string line; std::getline(lines, line);) {
        // "-rw-r--r--  3.0 unx   6000 tx defN 26-Mar-02 10:00 name"
        std::istringstream fields(line);
        std::string mode, skip, name;
        fields >> mode;
        if (mode.size() != 10 || (mode[0] != '-' && mode[0] != 'd')) continue;
        for (int i = 0; i < 7; ++i) fields >> skip;
        std::getline(fields >> std::ws, name);
        out[name] = mode;
    }
    return out;
}

}  // namespace testing_support
