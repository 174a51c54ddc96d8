// The system-call plumbing against the real file system and real child processes.
#include "platform/base/posix.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/testing.h"

namespace posix = platform::posix;
namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

namespace {

// Entries are listed in directory order, which is unspecified, so the result is compared only
// where a single entry is expected.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    return out;
}

}  // namespace

TEST(DurableWrite, ReplacesTheTargetAndLeavesNoTemporaryFile) {
    TempDir dir;
    write_file(dir / "settings.reg", "old");
    std::vector<std::string> stages;
    posix::DurableWrite how;
    // The hook is given each stage as it is reached; a plain success reports "written" and then
    // "renamed".
    how.hook = [&](std::string_view s) { stages.emplace_back(s); };
    // On success the returned failure converts to false, so EXPECT_FALSE means the write went
    // through.
    EXPECT_FALSE(posix::durable_write(dir / "settings.reg", "new content", how));
    EXPECT_EQ(read_file(dir / "settings.reg"), "new content");
    // Only the target is left, so the temporary file used on the way was renamed into place.
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"settings.reg"});
    EXPECT_EQ(stages, (std::vector<std::string>{"written", "renamed"}));
}

TEST(DurableWrite, KeepsTheModeOfTheFileItReplacesWhenAsked) {
    TempDir dir;
    write_file(dir / "machine.reg", "old");
    ::chmod((dir / "machine.reg").c_str(), 0640);
    posix::DurableWrite how;
    // mode alone would give 0600; keep_mode makes the new file take the mode of the file it
    // replaces instead, 0640 here.
    how.mode = 0600;
    how.keep_mode = true;
    ASSERT_FALSE(posix::durable_write(dir / "machine.reg", "new", how));
    struct stat st {};
    ASSERT_EQ(::stat((dir / "machine.reg").c_str(), &st), 0);
    // Masking with 07777 keeps the permission and special bits and drops the file-type bits of
    // st_mode.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(DurableWrite, AFailedRenameLeavesTheTargetAndRemovesTheTemporaryFile) {
    TempDir dir;
    // rename cannot put a file in place of a folder that has entries, so the step fails only after
    // the content has been written.
    fs::create_directories(dir / "target" / "inside");  // a folder that is not empty
    posix::DurableWrite how;
    // A named temporary file lets the test check afterwards that it was removed.
    how.temp = dir / "staged";
    const auto failure = posix::durable_write(dir / "target", "bytes", how);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure.step, "rename");
    EXPECT_NE(failure.text().find("cannot rename"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "staged"));
    EXPECT_TRUE(fs::is_directory(dir / "target" / "inside"));
}

TEST(DurableWrite, ANamedTemporaryFileThatExistsIsNeverOverwritten) {
    TempDir dir;
    // An existing file at the temporary name ends the write at "create" with EEXIST, before
    // anything is written, and the target is never made.
    write_file(dir / "staged", "someone else's");
    posix::DurableWrite how;
    how.temp = dir / "staged";
    const auto failure = posix::durable_write(dir / "target", "bytes", how);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure.step, "create");
    EXPECT_EQ(failure.error, EEXIST);
    EXPECT_EQ(read_file(dir / "staged"), "someone else's");
    EXPECT_FALSE(fs::exists(dir / "target"));
}

// Content written straight into the temporary file: a writer that fails, by its result
// or by an exception, leaves the target as it was and no temporary file.
TEST(DurableWrite, TakesItsContentFromAWriterAndCleansUpAfterAFailingOne) {
    TempDir dir;
    write_file(dir / "target", "old");
    // The writer gets the temporary file's descriptor and returns 0 or an errno value, here the
    // result of write_all.
    EXPECT_FALSE(posix::durable_write(dir / "target",
                                      [](int fd) { return posix::write_all(fd, "streamed"); }));
    EXPECT_EQ(read_file(dir / "target"), "streamed");

    // A non-zero result from the writer is reported as a failure at "write" with that errno, even
    // though some bytes reached the temporary file, and the old target stays.
    const auto failure = posix::durable_write(dir / "target", [](int fd) {
        [[maybe_unused]] const int e = posix::write_all(fd, "half");
        return ENOSPC;
    });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure.step, "write");
    EXPECT_EQ(failure.error, ENOSPC);
    EXPECT_EQ(read_file(dir / "target"), "streamed");

    posix::DurableWrite how;
    how.temp = dir / "staged";
    // An exception from the writer passes out of durable_write, and the temporary file named in
    // how is gone afterwards, as the folder listing shows.
    EXPECT_THROW(posix::durable_write(
                     dir / "target", [](int) -> int { throw std::runtime_error("stopped"); }, how),
                 std::runtime_error);
    EXPECT_EQ(read_file(dir / "target"), "streamed");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"target"});
}

TEST(AppendLine, AddsOneLineBreakOnlyWhereTheLineHasNone) {
    TempDir dir;
    // append_line returns 0 or an errno value. A line that already ends in "\r\n" gets nothing
    // added, so "first" gains "\n" and "second\r\n" is written as given.
    EXPECT_EQ(posix::append_line(dir / "host.log", "first"), 0);
    EXPECT_EQ(posix::append_line(dir / "host.log", "second\r\n"), 0);
    EXPECT_EQ(read_file(dir / "host.log"), "first\nsecond\r\n");
}

TEST(AppendLine, DoesNotWriteThroughALink) {
    TempDir dir;
    write_file(dir / "elsewhere", "");
    fs::create_symlink(dir / "elsewhere", dir / "trimly.log");
    // The result is ELOOP, the errno for a symbolic link met where none may be followed, and the
    // file the link points to stays empty.
    EXPECT_EQ(posix::append_line(dir / "trimly.log", "line"), ELOOP);
    EXPECT_EQ(read_file(dir / "elsewhere"), "");
}

TEST(ReadFile, ReadsEveryByteAndTellsAMissingFile) {
    TempDir dir;
    std::string big(300000, 'x');
    // The NUL in the middle checks that reading goes by length and does not stop at a zero byte.
    big[123456] = '\0';
    write_file(dir / "big", big);
    std::string out;
    EXPECT_EQ(posix::read_file(dir / "big", out), 0);
    EXPECT_EQ(out, big);
    // A missing file is reported as ENOENT in the return value rather than by an exception.
    EXPECT_EQ(posix::read_file(dir / "missing", out), ENOENT);
}

TEST(SpawnWait, RunsAProgramWithoutAShellAndReportsItsExitStatus) {
    TempDir dir;
    // A name with shell characters reaches the program as one argument, unchanged.
    const std::string odd = (dir / "a b;$(touch pwned)").string();
    EXPECT_TRUE(posix::spawn_wait({"touch", odd}).ok());
    EXPECT_TRUE(fs::exists(odd));
    // The exact name exists and "pwned" does not: the argument was neither split nor run through
    // command substitution.
    EXPECT_FALSE(fs::exists(dir / "pwned"));
    // The program's own exit code is reported as status; false exits with 1.
    EXPECT_EQ(posix::spawn_wait({"false"}).status, 1);
}

TEST(SpawnWait, FeedsTheInputToTheProgram) {
    TempDir dir;
    // 1 MiB is more than a pipe buffer usually holds, so the input must keep being fed while the
    // program reads it.
    const std::string input(1 << 20, 'm');
    const auto run =
        posix::spawn_wait({"dd", "of=" + (dir / "copy").string(), "status=none"}, &input);
    EXPECT_TRUE(run.ok()) << run.error;
    EXPECT_EQ(read_file(dir / "copy"), input);
}

TEST(SpawnWait, GivesAFileAsTheProgramsInput) {
    TempDir dir;
    std::string input(3 << 20, 'm');
    input[12345] = '\0';
    write_file(dir / "message", input);
    const auto run = posix::spawn_wait_reading(
        {"dd", "of=" + (dir / "copy").string(), "status=none"}, dir / "message");
    EXPECT_TRUE(run.ok()) << run.error;
    EXPECT_EQ(read_file(dir / "copy"), input);

    const auto missing =
        posix::spawn_wait_reading({"touch", (dir / "ran").string()}, dir / "no such message");
    // When the input file cannot be opened, the program is not started: status is -1, error is
    // ENOENT, and touch has made nothing.
    EXPECT_EQ(missing.error, ENOENT);
    EXPECT_EQ(missing.status, -1);
    EXPECT_FALSE(fs::exists(dir / "ran"));
}

TEST(SpawnWait, AReaderThatLeavesEarlyIsAnErrorNotTheEndOfTheWriter) {
    // "true" reads nothing: writing 8 MiB to it raises SIGPIPE, which must not end us.
    const std::string input(8 << 20, 'm');
    // 8 MiB keeps the writer writing after true has exited and closed its end of the pipe.
    const auto run = posix::spawn_wait({"true"}, &input);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.error, EPIPE);
    // ok() needs both a zero status and no error, so the broken pipe alone makes it false.
    EXPECT_FALSE(run.ok());
}

TEST(SpawnWait, AMissingProgramIsReportedNotRun) {
    // A status of -1 with an errno marks a program that never ran, unlike a status that comes from
    // the program itself.
    const auto run = posix::spawn_wait({"/nonexistent/trimly-no-such-program"});
    EXPECT_EQ(run.status, -1);
    EXPECT_EQ(run.error, ENOENT);
}

TEST(SpawnWait, CollectsOutputLargerThanAPipeHolds) {
    std::string out;
    // Output is the third argument and nullptr gives no input. 300000 bytes is more than a pipe
    // buffer usually holds, so output must be read while the program runs.
    const auto run = posix::spawn_wait({"head", "-c", "300000", "/dev/zero"}, nullptr, &out);
    EXPECT_TRUE(run.ok()) << run.status << " " << run.error;
    EXPECT_EQ(out, std::string(300000, '\0'));
}

TEST(SpawnWait, FeedsAndCollectsAtOnceWithoutWaitingOnAFullPipe) {
    // cat writes back while it still reads: written first and read after, both pipes
    // would fill and the two processes would wait on each other for ever.
    std::string in;
    // Numbers one per line until the text passes a million bytes; unlike a repeated byte, this
    // makes lost, doubled or reordered pieces show in the comparison.
    for (int i = 0; in.size() < 1'000'000; ++i) in += std::to_string(i) + "\n";
    std::string out;
    const auto run = posix::spawn_wait({"cat"}, &in, &out);
    EXPECT_TRUE(run.ok()) << run.status << " " << run.error;
    EXPECT_EQ(out, in);
}

TEST(SpawnWait, EmptyInputEndsTheProgramsInput) {
    std::string in, out;
    // An empty input string still closes the program's input, so wc sees the end of its input at
    // once and prints 0.
    EXPECT_TRUE(posix::spawn_wait({"wc", "-c"}, &in, &out).ok());
    EXPECT_EQ(out, "0\n");
}

TEST(SpawnWait, ReportsTheExitStatusWithTheOutputSoFar) {
    std::string out;
    // A non-zero exit goes into status with error 0, and the output read before the program ended
    // is kept.
    const auto run = posix::spawn_wait({"sh", "-c", "echo partial; exit 3"}, nullptr, &out);
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.error, 0);
    EXPECT_EQ(out, "partial\n");
}

TEST(SpawnWait, AProgramNotOnThePathIsENOENTWithNoOutput) {
    std::string out;
    // A bare name is looked up on PATH; when it is not found the error is ENOENT and no output is
    // collected.
    const auto run = posix::spawn_wait({"trimly-no-such-program"}, nullptr, &out);
    EXPECT_EQ(run.error, ENOENT);
    EXPECT_TRUE(out.empty());
}
