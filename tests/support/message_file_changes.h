#pragma once
// What another program may do to a message file after the host listed it, and whether
// the parts read from it later still read as listed (otherwise: a clear error).
#include <fcntl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/posix.h"
#include "tests/support/testing.h"

namespace testing_support {

struct MessageFileChange {
    const char* label;
    void (*change)(const std::filesystem::path& path);
    bool reads_as_listed;
};

inline std::vector<MessageFileChange> message_file_changes() {
    namespace fs = std::filesystem;
    return {
        {"removed", [](const fs::path& p) { fs::remove(p); }, true},
        // A flag set, as a mail program sets one: the Maildir name's info part changes.
        {"flagged",
         [](const fs::path& p) {
             const std::string name = p.string();
             fs::rename(p, name.substr(0, name.find(":2,")) + ":2,FS");
         },
         true},
        {"replaced_by_rename",
         [](const fs::path& p) {
             write_file(p.string() + ".new", "Subject: other\n\nx\n");
             fs::rename(p.string() + ".new", p);
         },
         true},
        {"truncated_in_place", [](const fs::path& p) { fs::resize_file(p, fs::file_size(p) / 2); },
         false},
        {"rewritten_in_place_same_size",
         [](const fs::path& p) {
             std::string rewritten = read_file(p);
             for (char& c : rewritten)
                 if (c == 'A') c = 'B';
             const auto before = fs::last_write_time(p);
             platform::posix::Fd fd(::open(p.c_str(), O_WRONLY));
             ASSERT_EQ(platform::posix::write_all(fd.get(), rewritten), 0);
             // Later than the listing, as the file system's clock may not tell.
             fs::last_write_time(p, before + std::chrono::seconds(1));
         },
         false},
    };
}

}  // namespace testing_support
