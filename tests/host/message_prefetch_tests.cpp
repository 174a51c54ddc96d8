// Messages read ahead of a walk: each one taken is the message its file held when it was
// read, with the stamp of that content; one that could not be read comes without a
// message (the walk reads it itself and reports it); keys passed over, taken twice or
// never wanted give nothing; a walk that stops early ends the reader.
#include "host/store/message_prefetch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/store/message.h"
#include "tests/support/testing.h"

namespace {

namespace fs = std::filesystem;
using mailhost::MessagePrefetch;

struct WalkCase {
    const char* name;
    std::vector<size_t> taken;  // keys, in order
    size_t most_messages;
    std::uint64_t most_bytes;
};

class Prefetch : public ::testing::TestWithParam<WalkCase> {
  protected:
    testing_support::TempDir dir;
    std::vector<MessagePrefetch::Wanted> wanted;
    // Keys 0, 2, 4, ... 38 wanted; 10 a file that is no message, 20 a file not there.
    void SetUp() override {
        for (size_t key = 0; key < 40; key += 2) {
            const fs::path path = dir / ("m" + std::to_string(key));
            if (key == 10) {
                std::ofstream(path) << "\x01\x02 not a message";
            } else if (key != 20) {
                mailhost::MessageData m;
                m.set_header("Subject", "message " + std::to_string(key));
                m.body = std::string(100 * key, 'b');
                mailhost::AttachmentData a;
                a.file_name = "doc.txt";
                a.set_content(std::string(50 + key, 'd'));
                m.attachments.push_back(std::move(a));
                std::ofstream(path, std::ios::binary) << mailhost::write_message(m);
            }
            wanted.push_back({key, path.string()});
        }
    }
};

TEST_P(Prefetch, EachTakenMessageIsItsFilesContentWithItsStamp) {
    const WalkCase& c = GetParam();
    MessagePrefetch prefetch(wanted, c.most_messages, c.most_bytes);
    size_t last = 0;
    bool first = true;
    for (size_t key : c.taken) {
        auto read = prefetch.take(key);
        const bool was_wanted = key % 2 == 0 && key < 40 && (first || key > last);
        first = false;
        last = key;
        if (!was_wanted) {
            EXPECT_FALSE(read) << key;
            continue;
        }
        ASSERT_TRUE(read) << key;
        EXPECT_EQ(read->key, key);
        EXPECT_EQ(read->path, (dir / ("m" + std::to_string(key))).string());
        if (key == 10 || key == 20) {
            EXPECT_FALSE(read->data) << key;
            continue;
        }
        ASSERT_TRUE(read->data) << key;
        EXPECT_EQ(read->data->header("Subject"), "message " + std::to_string(key));
        ASSERT_EQ(read->data->attachments.size(), 1u);
        EXPECT_EQ(read->data->attachments[0].content(), std::string(50 + key, 'd'));
        EXPECT_EQ(read->stamp, mailhost::stamp_of(fs::path(read->path)));
        // Taken once only.
        EXPECT_FALSE(prefetch.take(key)) << key;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Walks, Prefetch,
    ::testing::Values(
        WalkCase{"every_one_in_order",
                 {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32, 34, 36, 38},
                 8,
                 1 << 20},
        WalkCase{"one_ahead_at_most", {0, 2, 4, 6, 8, 10, 12, 20, 38}, 1, 1 << 20},
        WalkCase{"fewer_bytes_ahead_than_one_message", {0, 2, 4, 10, 20, 22}, 8, 1},
        WalkCase{"some_passed_over", {4, 16, 30, 38}, 8, 1 << 20},
        WalkCase{"keys_never_wanted_between", {1, 2, 3, 7, 8, 39, 40}, 8, 1 << 20},
        WalkCase{"stopped_early", {0, 2}, 2, 1 << 20}, WalkCase{"none_taken", {}, 2, 1 << 20}),
    [](const auto& walk) { return std::string(walk.param.name); });

}  // namespace
