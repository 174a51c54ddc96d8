// Faults while an item is compressed: a full work folder, an archive the engine
// cannot write. The item leaves with its attachments byte for byte as they came, one
// line tells why, and no copy is left behind.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>

#include <csignal>

#include <thread>

#include "addin/core/entry_points.h"
#include "tests/addin/compression/fault_injection.h"
#include "tests/addin/compression/send_fixture.h"

using namespace send_testing;
using trimly::Variant;

namespace {

// A per-file size limit for this process while it lives; writes beyond it fail with
// EFBIG instead of raising a signal.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old_);
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lower = old_;
        lower.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lower);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, old_handler_);
    }

  private:
    rlimit old_{};
    void (*old_handler_)(int) = nullptr;
};

class SendFaults : public SendTest {
  protected:
    std::vector<std::pair<std::string, std::string>> originals = {
        {"first.bin", random_bytes(300000, 11)},
        {"second.bin", random_bytes(300000, 12)},
    };

    std::shared_ptr<mailhost::ItemImpl> mail_with_originals() {
        std::vector<fs::path> paths;
        for (const auto& [name, bytes] : originals) paths.push_back(file(name, bytes));
        return compose("Faulty", paths);
    }
    void expect_as_it_came(const mailhost::MessageData& m) {
        ASSERT_EQ(m.attachments.size(), originals.size());
        for (size_t i = 0; i < originals.size(); ++i) {
            EXPECT_EQ(m.attachments[i].file_name, originals[i].first);
            EXPECT_TRUE(m.attachments[i].content() == originals[i].second) << i;
        }
    }
    size_t lines(const std::string& text) {
        return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
    }
};

TEST_F(SendFaults, AnArchiveTheEngineCannotWriteLeavesTheItemAsItCame) {
    for (const char* combine : {"1", "0"}) {
        SCOPED_TRACE(std::string("Combine ") + combine);
        setting("Combine", Variant(combine));
        auto mail = mail_with_originals();
        const size_t before = lines(log_text());
        {
            // Each copy fits; no archive does, with its headers and comment.
            FileSizeLimit limit(300050);
            trimly::TrimlyItem(state(), mail);
        }
        expect_as_it_came(mail->data());
        const std::string log = log_text();
        EXPECT_GE(lines(log), before + 1) << log;
        EXPECT_NE(log.find("Error#: "), std::string::npos) << log;
        EXPECT_TRUE(work_leftovers().empty());
        EXPECT_EQ(state().results.OutOriginal, 0);
        host->close(host->open(mail));
    }
}

// Attachments deflated side by side, each on a core of its own.
class SideBySide : public SendFaults {
  protected:
    void SetUp() override {
        if (std::thread::hardware_concurrency() < 2)
            GTEST_SKIP() << "one core: nothing side by side";
        // Sized so that a worker's input buffer (a whole file) is an allocation of a size
        // nothing else makes.
        originals = {{"first.bin", random_bytes(kSize, 21)},
                     {"second.bin", random_bytes(kSize, 22)}};
        SendFaults::SetUp();
    }
    static constexpr size_t kSize = 200003;
};

// A worker that runs out of memory fails the job with the engine's code; the host goes
// on and the item leaves as it came, with one line saying why.
TEST_F(SideBySide, AWorkerOutOfMemoryLeavesTheItemAsItCame) {
    auto mail = mail_with_originals();
    const size_t before = lines(log_text());
    {
        fault_injection::FailAllocation fail(kSize);
        host->send(mail);
        EXPECT_TRUE(fail.failed()) << "no worker asked for its buffer";
    }
    expect_as_it_came(the_sent_message());
    const std::string log = log_text();
    EXPECT_EQ(lines(log), before + 1) << log;
    EXPECT_NE(log.find("ZipFiles Error#: 4 Description: Out of memory"), std::string::npos) << log;
    EXPECT_TRUE(work_leftovers().empty());
    EXPECT_EQ(state().results.OutOriginal, 0);
}

// A thread the system refuses leaves the work to those there are: the archive is made.
TEST_F(SideBySide, ARefusedThreadLeavesTheWorkToTheOthers) {
    auto mail = mail_with_originals();
    const size_t before = lines(log_text());
    {
        fault_injection::RefuseThreads refuse;
        trimly::TrimlyItem(state(), mail);
        EXPECT_GE(refuse.refused(), 1);
    }
    EXPECT_EQ(names(mail->data()), std::vector<std::string>{"first.zip"});
    host->send(mail);
    auto out = the_sent_message();
    ASSERT_EQ(names(out), std::vector<std::string>{"first.zip"});
    fs::path archive = saved(out.attachments[0], "first.zip");
    expect_valid_zip(archive);
    for (const auto& [name, bytes] : originals) EXPECT_EQ(entry_bytes(archive, name), bytes);
    EXPECT_EQ(lines(log_text()), before);
}

// Attachments the host keeps in files are zipped where they are, so the archive is
// what finds no room; those it holds in memory are copied first, and the copy fails.
TEST_F(SendFaults, AFullWorkFolderSendsTheOriginalsByteForByte) {
    stop();
    fs::path tmp = env / "tmp";
    fs::create_directories(tmp);
    if (::mount("tmpfs", tmp.c_str(), "tmpfs", 0, "size=256k,mode=0700") != 0)
        GTEST_SKIP() << "no tmpfs can be mounted here";
    struct Unmount {
        fs::path p;
        ~Unmount() { ::umount2(p.c_str(), MNT_DETACH); }
    } unmount{tmp};
    start();
    for (const bool in_memory : {false, true}) {
        SCOPED_TRACE(in_memory ? "held in memory" : "in the host's files");
        const size_t before = lines(log_text());
        auto mail = mail_with_originals();
        if (in_memory)
            for (size_t i = 0; i < originals.size(); ++i)
                mail->data().attachments[i].set_content(originals[i].second);
        host->send(mail);
        const auto handed = handed_over();
        ASSERT_EQ(handed.size(), in_memory ? 2u : 1u);
        for (const auto& m : handed) expect_as_it_came(m);
        const std::string log = log_text();
        EXPECT_EQ(lines(log), before + 1) << log;
        EXPECT_NE(log.find(in_memory ? "SaveAsFile" : "ZipFiles Error#: 14"), std::string::npos)
            << log;
        EXPECT_TRUE(work_leftovers().empty());
        EXPECT_EQ(state().results.OutOriginal, 0);
    }
    auto filed = sent_items();
    ASSERT_EQ(filed.size(), 2u);
    for (const auto& item : filed) expect_as_it_came(item->data());
    stop();
}

}  // namespace
