#pragma once
// What the host's tests share: an isolated environment with a fresh profile, and a
// way to start the host over it again (a restart).
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "host/cli/driver.h"
#include "tests/support/testing.h"

namespace host_tests {

namespace fs = std::filesystem;
namespace th = trimly::host;

class HostTest : public ::testing::Test {
  protected:
    testing_support::IsolatedEnvironment env;

    fs::path profile_dir() const { return env / "profile"; }
    std::unique_ptr<mailhost::Driver> start(bool load_addins = false) {
        mailhost::StartOptions o;
        o.profile = profile_dir();
        o.load_addins = load_addins;
        return std::make_unique<mailhost::Driver>(o);
    }
    fs::path write(const std::string& name, const std::string& content) {
        const fs::path p = env / name;
        testing_support::write_file(p, content);
        return p;
    }
    // Every message file of a folder directory (new/ and cur/).
    static std::vector<fs::path> message_files(const fs::path& folder_dir) {
        std::vector<fs::path> out;
        for (const char* sub : {"new", "cur"})
            for (const auto& e : fs::directory_iterator(folder_dir / sub)) out.push_back(e.path());
        return out;
    }
};

}  // namespace host_tests
