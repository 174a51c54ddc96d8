// Running helper programs without a shell: their output, their input, and programs
// that are not there.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/base/posix.h"

namespace posix = platform::posix;

namespace {

TEST(SpawnWait, CollectsOutputLargerThanAPipeHolds) {
    std::string out;
    auto r = posix::spawn_wait({"head", "-c", "300000", "/dev/zero"}, nullptr, &out);
    EXPECT_TRUE(r.ok()) << r.status << " " << r.error;
    EXPECT_EQ(out, std::string(300000, '\0'));
}

TEST(SpawnWait, FeedsAndCollectsAtOnceWithoutWaitingOnAFullPipe) {
    // cat writes back while it still reads: written first and read after, both pipes
    // would fill and the two processes would wait on each other for ever.
    std::string in;
    for (int i = 0; in.size() < 1'000'000; ++i) in += std::to_string(i) + "\n";
    std::string out;
    auto r = posix::spawn_wait({"cat"}, &in, &out);
    EXPECT_TRUE(r.ok()) << r.status << " " << r.error;
    EXPECT_EQ(out, in);
}

TEST(SpawnWait, EmptyInputEndsTheProgramsInput) {
    std::string in, out;
    auto r = posix::spawn_wait({"wc", "-c"}, &in, &out);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(out, "0\n");
}

TEST(SpawnWait, ReportsTheExitStatusWithItsOutput) {
    std::string out;
    auto r = posix::spawn_wait({"sh", "-c", "echo partial; exit 3"}, nullptr, &out);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(out, "partial\n");
}

TEST(SpawnWait, AProgramThatIsNotThereIsENOENT) {
    std::string out;
    auto r = posix::spawn_wait({"trimly-no-such-program"}, nullptr, &out);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.error, ENOENT);
    EXPECT_TRUE(out.empty());
}

}  // namespace
