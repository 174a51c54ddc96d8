// Sending as a self-extracting package: the package replaces the attachments only when
// it is smaller than they are, and a package that cannot be made leaves them as they
// came, with a line in the log.
#include <gtest/gtest.h>

#include "addin/compression/self_extractor.h"
#include "addin/compression/zip_jobs.h"
#include "addin/core/settings.h"
#include "platform/com/com.h"
#include "tests/addin/compression/send_fixture.h"

using namespace send_testing;
using trimly::Variant;

namespace {

class SendSelfExtractor : public SendTest {
  protected:
    void SetUp() override {
        SendTest::SetUp();
        // Packages start with the sh stub; the host lets the add-in build programs.
        setting("32bit", Variant(0));
        setting("AlwaysSelfEx", Variant(1));
        state().blnOutlookSecurity = false;
    }
    void register_factory() {
        platform::com::register_server(
            (testing_support::build_dir() / "bin/libtrimlysfx.so").string());
    }

    // What zipping saves on `content` alone: its size less its entry's compressed size,
    // as the add-in's own engine zips it at the level the settings give.
    std::int32_t saving(const std::string& content) {
        const fs::path scratch = env / "scratch";
        fs::remove_all(scratch);
        fs::create_directories(scratch);
        write_file(scratch / "boundary.txt", content);
        trimly::ZipJobState zip;
        const auto level = trimly::CompressionLevel(trimly::ReadUserSetting("Level"));
        EXPECT_EQ(trimly::ZipFiles(zip, (scratch / "s.zip").string(),
                                   "\"" + (scratch / "boundary.txt").string() + "\"", level),
                  0);
        trimly::SumZipEntrySizes(zip, (scratch / "s.zip").string());
        return zip.lngOrigBytes - zip.lngCompBytes;
    }
    // A text whose zipping saves exactly `wanted` bytes. A run of one letter saves one
    // byte more for each byte longer, but for the rare byte the compressed form grows by,
    // so every saving is reached.
    std::string saving_exactly(std::int32_t wanted) {
        std::int32_t size = wanted + 200;
        for (int tries = 0; tries < 64; ++tries) {
            const std::string content(static_cast<size_t>(size), 'a');
            const std::int32_t saved = saving(content);
            if (saved == wanted) return content;
            size += saved < wanted ? std::max(1, (wanted - saved) / 2)
                                   : -std::max(1, (saved - wanted) / 2);
        }
        ADD_FAILURE() << "no text saves exactly " << wanted << " bytes";
        return {};
    }
};

// The package is made when the archive with the stub and its texts is smaller than the
// attachment; at equal size, or one byte larger, the attachment goes as it is.
TEST_F(SendSelfExtractor, APackageReplacesTheAttachmentOnlyWhenItIsSmaller) {
    register_factory();
    const std::string log_before = log_text();
    const std::int32_t overhead = trimly::SelfExOverhead(trimly::SelfExWindowsStub());
    ASSERT_GT(overhead, 0);
    struct Case {
        std::int32_t saving;
        bool packaged;
    };
    for (const Case c :
         {Case{overhead - 1, false}, Case{overhead, false}, Case{overhead + 1, true}}) {
        SCOPED_TRACE("saving the overhead " + std::to_string(c.saving - overhead));
        fs::remove_all(outbox);
        fs::create_directories(outbox);
        const std::string content = saving_exactly(c.saving);
        ASSERT_FALSE(content.empty());
        host->send(compose("Boundary", {file("boundary.txt", content)}));
        auto out = the_sent_message();
        if (!c.packaged) {
            ASSERT_EQ(names(out), std::vector<std::string>{"boundary.txt"});
            EXPECT_TRUE(out.attachments[0].content() == content);
            continue;
        }
        ASSERT_EQ(names(out), std::vector<std::string>{"boundary.exe"});
        const fs::path package = saved(out.attachments[0], "boundary.exe");
        EXPECT_TRUE(read_file(package).starts_with("#!/bin/sh\n"));
        expect_valid_zip(package);
        EXPECT_EQ(entries(package), std::vector<std::string>{"boundary.txt"});
        EXPECT_TRUE(entry_bytes(package, "boundary.txt") == content);
        EXPECT_LT(fs::file_size(package), content.size());
    }
    EXPECT_EQ(log_text(), log_before) << "nothing logged by the sending";
    EXPECT_TRUE(work_leftovers().empty());
}

TEST_F(SendSelfExtractor, ThePackageRunsAndGivesBackEveryAttachment) {
    register_factory();
    const std::string report = text_bytes(400000, "report"), data = text_bytes(300000, "cells");
    host->send(compose("Packed", {file("report.doc", report), file("data.xls", data)}));
    auto out = the_sent_message();
    ASSERT_EQ(names(out), std::vector<std::string>{"report.exe"});
    const fs::path package = saved(out.attachments[0], "report.exe");
    const fs::path folder = env / "unpacked";
    auto r = run_command("sh " + shell_quote(package) + " /auto " + shell_quote(folder));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(testing_support::tree(folder), (std::vector<std::string>{"data.xls", "report.doc"}));
    EXPECT_TRUE(read_file(folder / "report.doc") == report);
    EXPECT_TRUE(read_file(folder / "data.xls") == data);
    // Sent Items holds what went out; the totals count the package.
    auto filed = sent_items();
    ASSERT_EQ(filed.size(), 1u);
    EXPECT_EQ(names(filed[0]->data()), std::vector<std::string>{"report.exe"});
    EXPECT_EQ(state().results.OutOriginal, static_cast<std::int32_t>(report.size() + data.size()));
    EXPECT_EQ(state().results.OutCompressed, static_cast<std::int32_t>(fs::file_size(package)));
}

TEST_F(SendSelfExtractor, APackageThatCannotBeMadeLeavesTheAttachmentsAsTheyCameAndIsLogged) {
    // No factory is registered: nothing can build the package.
    const std::string report = text_bytes(400000, "report"), data = text_bytes(300000, "cells");
    host->send(compose("Unpacked", {file("report.doc", report), file("data.xls", data)}));
    auto out = the_sent_message();
    ASSERT_EQ(names(out), (std::vector<std::string>{"report.doc", "data.xls"}));
    EXPECT_TRUE(out.attachments[0].content() == report);
    EXPECT_TRUE(out.attachments[1].content() == data);
    EXPECT_NE(log_text().find("TrimlyItem CreateTrimlyPackage Error#: 53 Description: no "
                              "self-extractor was made; the item keeps its attachments"),
              std::string::npos)
        << log_text();
    EXPECT_EQ(state().results.OutOriginal, 0);
    EXPECT_TRUE(work_leftovers().empty());
}

}  // namespace
