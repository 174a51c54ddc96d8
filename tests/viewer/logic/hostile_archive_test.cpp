// Archives made to hurt: names that leave the folder, damaged and foreign files,
// passwords, a huge entry, a claim larger than the disk.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "tests/viewer/logic/viewer_fixture.h"

namespace viewer_testing {
namespace {

using namespace trimview;
using platform::forms::ScriptedRenderer;
using testing_support::read_file;
using testing_support::tree;
using testing_support::write_file;
namespace sys = platform::system;

struct Traversal {
    const char* case_name;
    // The entry name exactly as written into the archive, separators included.
    const char* stored;
    // Whether IDC_INCLUDEPATH is ticked so folder parts are kept. The false cases show that a
    // refusal does not depend on it.
    bool append_path;
};

class TraversalNames : public ViewerTest, public ::testing::WithParamInterface<Traversal> {};

TEST_P(TraversalNames, AreRefusedByNameAndNothingIsWrittenOutside) {
    const auto& c = GetParam();
    // fine.txt sits beside the bad name to show that one refused entry does not stop the rest.
    make_archive(archive, {{c.stored, "payload"}, {"fine.txt", "fine"}});
    fs::path deep = env / "x" / "y" / "z";
    fs::create_directories(deep);
    // Points the extract-to setting at a folder three levels deep. Names climbing one to three
    // levels then land inside env, where the tree comparison catches them.
    trimview::WriteText(platform::registry::HKEY_CURRENT_USER, kSettingsKey, "ExtractDir0",
                        deep.string());
    // Every path under env before anything is extracted.
    const auto before = tree(env.dir().path());
    auto f = start(archive);
    ASSERT_TRUE(f->check("IDC_INCLUDEPATH", c.append_path));
    ASSERT_TRUE(f->click("IDC_SELECTALL"));
    ASSERT_TRUE(f->click("IDB_EXTRACTFILES"));
    // The refused entry is named once, at the end; the other entry is written.
    ASSERT_EQ(box.shown.size(), 1u);
    // The fixed message, a newline, then the stored name in quotes exactly as stored, backslashes
    // and drive letters included.
    EXPECT_EQ(box.shown[0].text,
              "UNZIP error: Item name would leave the extract-to folder, not extracted\n'" +
                  std::string(c.stored) + "'");
    EXPECT_EQ(box.shown[0].title, "Tern Hill Trimly Viewer");
    EXPECT_EQ(testing_support::read_file(deep / "fine.txt"), "fine");
    // Nothing appeared anywhere but the extract-to folder (the settings hive changed).
    auto after = tree(env.dir().path());
    // rfind(prefix, 0) == 0 is a prefix test. This drops the extracted files under x/y/z/, the
    // settings hive that the ExtractDir0 write changed, and tmp paths.
    std::erase_if(after, [](const std::string& p) {
        return p.rfind("x/y/z/", 0) == 0 || p.find("user.reg") != std::string::npos ||
               p.rfind("tmp", 0) == 0;
    });
    auto expected = before;
    // The same filter applied to the earlier snapshot. Nothing could be under x/y/z/ yet, so that
    // prefix is not needed here.
    std::erase_if(expected, [](const std::string& p) {
        return p.find("user.reg") != std::string::npos || p.rfind("tmp", 0) == 0;
    });
    EXPECT_EQ(after, expected);
    // No path written under the extract folder keeps a ".." part.
    for (const auto& p : tree(deep)) EXPECT_EQ(p.find(".."), std::string::npos) << p;
}

INSTANTIATE_TEST_SUITE_P(Forms, TraversalNames,
                         ::testing::Values(Traversal{"parent", "../evil.txt", true},
                                           Traversal{"deep_parent", "../../../../evil.txt", true},
                                           Traversal{"inner_parent", "a/../../evil.txt", true},
                                           Traversal{"backslashes", "..\\..\\evil.txt", true},
                                           Traversal{"absolute", "/tmp/trimview-evil.txt", true},
                                           Traversal{"drive_letter", "C:\\evil.txt", true},
                                           Traversal{"drive_letter_flat", "c:/evil.txt", false},
                                           Traversal{"parent_flat", "../evil.txt", false}),
                         [](const auto& p) { return std::string(p.param.case_name); });

TEST_F(ViewerTest, ARefusedNameAndAFailedWriteReadDifferently) {
    make_archive(archive, {{"blocked.txt", "x"}});
    // Because a folder occupies the target path, creating the file fails.
    fs::create_directories(out / "blocked.txt");  // a folder stands where the file would go
    auto f = start(archive);
    ASSERT_TRUE(f->click("IDB_EXTRACTFILES"));
    ASSERT_EQ(box.shown.size(), 1u);
    // A failed write gets its own text, distinct from the "would leave the extract-to folder"
    // refusal.
    EXPECT_EQ(box.shown[0].text, "UNZIP error: Error creating output file\n'blocked.txt'");
}

struct Damaged {
    const char* case_name;
    std::function<void(const fs::path&)> make;
};

class DamagedArchives : public ViewerTest, public ::testing::WithParamInterface<Damaged> {};

TEST_P(DamagedArchives, GetTheInvalidArchiveMessageAndNoList) {
    GetParam().make(archive);
    auto f = start(archive);
    ASSERT_EQ(box.shown.size(), 1u);
    // The message repeats the archive's full path.
    EXPECT_EQ(box.shown[0].text, archive.string() + " is an invalid Zip file, operation canceled.");
    EXPECT_EQ(box.shown[0].style, sys::vbExclamation);
    EXPECT_EQ(list(*f).list_count(), 0);
    // Every button that acts on an archive, adding included, stays disabled after a failed open.
    for (const char* off : {"IDB_ADDFILES", "IDB_EXTRACTFILES", "IDB_DELETEFILES", "IDC_SELECTALL"})
        EXPECT_FALSE((*f)[off].enabled) << off;
}

INSTANTIATE_TEST_SUITE_P(
    Files, DamagedArchives,
    ::testing::Values(
        Damaged{"truncated",
                [](const fs::path& p) {
                    make_archive(p, {{"a.txt", std::string(5000, 'a')}, {"b.txt", "b"}});
                    // Halving the file cuts off its end, where the Zip central directory lives,
                    // while the start still looks like a Zip.
                    fs::resize_file(p, fs::file_size(p) / 2);
                }},
        Damaged{"not_a_zip", [](const fs::path& p) { write_file(p, "just some text\n"); }},
        Damaged{"empty_file", [](const fs::path& p) { write_file(p, ""); }},
        Damaged{"missing", [](const fs::path&) {}},
        Damaged{"end_record_only",
                [](const fs::path& p) {
                    // Only the 4-byte end-of-central-directory signature, 16 bytes of 0xFF in its
                    // count, size and offset fields, and a zero comment length. So the record
                    // points at entries that are not there.
                    write_file(p, std::string("PK\x05\x06", 4) + std::string(16, '\xff') +
                                      std::string(2, '\0'));
                }}),
    [](const auto& p) { return std::string(p.param.case_name); });

struct PasswordCase {
    const char* case_name;
    // True: the password is typed into the window before extracting. False: extraction has to ask
    // for it.
    bool use_password;
    const char* password;  // typed in the window's box, or in the question when asked
    bool answer_question;  // the question is answered (else cancelled)
    const char* message;   // empty: extracted, or (question cancelled) nothing said
};

class EncryptedArchive : public ViewerTest, public ::testing::WithParamInterface<PasswordCase> {};

TEST_P(EncryptedArchive, OpensOnlyWithItsPasswordTypedOrAskedFor) {
    const auto& c = GetParam();
    // The third value is the entry's password.
    make_archive(archive, {{"secret.txt", std::string(3000, 's'), "right one"}});
    auto f = start(archive);
    std::vector<std::string> questions;
    if (c.use_password) {
        ASSERT_TRUE(f->check("IDC_ENCRYPT", true));
        ASSERT_TRUE(f->type("IDC_ENCRYPTCODE", c.password));
    } else {
        // These scripted steps run, in order, when the password question opens. They record its
        // caption, type the password, then press OK or Cancel.
        renderer.then({ScriptedRenderer::inspect([&](platform::forms::Form& d) {
                           questions.push_back(d["lblQuestion"].caption);
                       }),
                       ScriptedRenderer::type("txtPassword", c.password),
                       ScriptedRenderer::click(c.answer_question ? "cmdOK" : "cmdCancel")});
    }
    ASSERT_TRUE(f->click("IDB_EXTRACTFILES"));
    if (!c.use_password) {
        // The question is asked exactly once and names the entry.
        EXPECT_EQ(questions, std::vector<std::string>{"'secret.txt' is encrypted.\nPassword:"});
    }
    // The typed cases all set answer_question, so for them only the message decides the outcome.
    const bool extracted = std::string(c.message).empty() && c.answer_question;
    if (extracted) {
        // gtest builds the streamed text only when the check fails, that is when shown has an
        // element. So [0] is never read from an empty vector.
        EXPECT_TRUE(box.shown.empty()) << box.shown[0].text;
        EXPECT_EQ(read_file(out / "secret.txt"), std::string(3000, 's'));
        return;
    }
    if (std::string(c.message).empty()) {
        EXPECT_TRUE(box.shown.empty()) << box.shown[0].text;
    } else {
        ASSERT_EQ(box.shown.size(), 1u);
        EXPECT_EQ(box.shown[0].text, c.message);
    }
    // Neither a wrong password nor a cancel leaves any file behind.
    EXPECT_EQ(tree(out), std::vector<std::string>{});  // no partial file either
}

INSTANTIATE_TEST_SUITE_P(Passwords, EncryptedArchive,
                         ::testing::Values(PasswordCase{"typed_right", true, "right one", true, ""},
                                           PasswordCase{"typed_wrong", true, "wrong one", true,
                                                        "UNZIP error: Bad or missing decrypt code"},
                                           PasswordCase{"asked_right", false, "right one", true,
                                                        ""},
                                           PasswordCase{"asked_wrong", false, "wrong one", true,
                                                        "UNZIP error: Bad or missing decrypt code"},
                                           PasswordCase{"asked_cancelled", false, "", false, ""}),
                         [](const auto& p) { return std::string(p.param.case_name); });

// 200 MB of zeros compress to a few hundred kilobytes.
void make_zero_bomb(const fs::path& archive, const fs::path& scratch) {
    const fs::path zeros = scratch / "zeros.bin";
    { std::ofstream f(zeros, std::ios::binary); }
    // Growing an empty file reads back as zeros without writing data.
    fs::resize_file(zeros, 200u * 1024 * 1024);  // sparse: nothing to write
    int err = 0;
    zip_t* z = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(z, nullptr);
    // A start of 0 and a length of -1 take the whole file. The data is read and compressed during
    // zip_close, which is why zeros.bin is removed only after it.
    zip_source_t* s = zip_source_file(z, zeros.c_str(), 0, -1);
    ASSERT_GE(zip_file_add(z, "zeros.bin", s, 0), 0);
    ASSERT_EQ(zip_close(z), 0);
    fs::remove(zeros);
}

TEST_F(ViewerTest, AHugeEntryExtractsWithProgressAndStopLeavesNoPartialFile) {
    make_zero_bomb(archive, env.dir().path());
    loop.step = platform::forms::Millis{100};  // progress shows on every third report
    auto f = start(archive);
    std::vector<int> percents;
    loop.on_do_events = [&] {
        // long_if gives null while the bar holds no number.
        const auto* p = (*f)["dstatocx1"].value.long_if();
        // Only changes are recorded, so percents lists distinct steps.
        if (p && (percents.empty() || percents.back() != *p)) percents.push_back(*p);
        // From 30% on, every poll presses Stop.
        if (p && *p >= 30) f->click("IDC_CANCEL");
    };
    ASSERT_TRUE(f->click("IDB_EXTRACTFILES"));
    // At least five reports arrived before Stop, and the last was under 40, so Stop took effect
    // within a few reports.
    ASSERT_GE(percents.size(), 5u);
    EXPECT_LT(percents.back(), 40);
    ASSERT_EQ(box.shown.size(), 1u);
    EXPECT_EQ(box.shown[0].text, "UNZIP error: Application cancelled operation");
    EXPECT_EQ(tree(out), std::vector<std::string>{});
    // Without Stop the whole entry arrives, reported up to 100.
    loop.step = platform::forms::Millis{250};
    loop.on_do_events = [&] {
        const auto* p = (*f)["dstatocx1"].value.long_if();
        if (p) percents.push_back(*p);
    };
    percents.clear();
    ASSERT_TRUE(f->click("IDB_EXTRACTFILES"));
    // Still one: the box keeps the earlier cancel message, and a successful extraction adds none.
    EXPECT_EQ(box.shown.size(), 1u);
    EXPECT_EQ(fs::file_size(out / "zeros.bin"), 200u * 1024 * 1024);
    // The largest report reaches 100, although the reports are no longer deduplicated.
    EXPECT_EQ(*std::max_element(percents.begin(), percents.end()), 100);
}

// A stored entry whose directory record claims an uncompressed size of 2^60 bytes.
void make_size_claim(const fs::path& path) {
    std::string data = "hello";
    // Appends little-endian bytes, low byte first, as Zip requires. For example, le16(s, 0x1234)
    // appends 0x34 and then 0x12.
    auto le16 = [](std::string& s, unsigned v) {
        s += static_cast<char>(v & 0xFF);
        s += static_cast<char>((v >> 8) & 0xFF);
    };
    auto le32 = [&](std::string& s, std::uint32_t v) {
        le16(s, v & 0xFFFF);
        le16(s, v >> 16);
    };
    auto le64 = [&](std::string& s, std::uint64_t v) {
        le32(s, static_cast<std::uint32_t>(v));
        le32(s, static_cast<std::uint32_t>(v >> 32));
    };
    const std::string name = "claim.bin";
    // 2^60 is 1,152,921,504,606,846,976, the figure the test expects to see in the message.
    const std::uint64_t claimed = std::uint64_t{1} << 60;
    std::string out;
    // local header
    le32(out, 0x04034b50);
    le16(out, 45);
    le16(out, 0);
    le16(out, 0);
    le16(out, 0);
    le16(out, 0x21);
    le32(out, 0);
    // 0xFFFFFFFF in both size fields sends a Zip reader to the Zip64 extra field that follows the
    // name.
    le32(out, 0xFFFFFFFF);
    le32(out, 0xFFFFFFFF);
    le16(out, static_cast<unsigned>(name.size()));
    le16(out, 20);
    out += name;
    // Zip64 extra field: id 1, 16 bytes long, holding the claimed uncompressed size and then the
    // real compressed size of 5 for "hello".
    le16(out, 1);
    le16(out, 16);
    le64(out, claimed);
    le64(out, data.size());
    out += data;
    // Where the central directory starts. The end record at the bottom must give this offset.
    const auto cd_offset = static_cast<std::uint32_t>(out.size());
    std::string cd;
    le32(cd, 0x02014b50);
    le16(cd, 45);
    le16(cd, 45);
    le16(cd, 0);
    le16(cd, 0);
    le16(cd, 0);
    le16(cd, 0x21);
    le32(cd, 0);
    le32(cd, 0xFFFFFFFF);
    le32(cd, 0xFFFFFFFF);
    le16(cd, static_cast<unsigned>(name.size()));
    le16(cd, 20);
    // Comment length, start disk, internal and external attributes, and a local header offset of
    // 0, because the local header opens the file.
    le16(cd, 0);
    le16(cd, 0);
    le16(cd, 0);
    le32(cd, 0);
    le32(cd, 0);
    cd += name;
    le16(cd, 1);
    le16(cd, 16);
    le64(cd, claimed);
    le64(cd, data.size());
    out += cd;
    // End record: disk numbers 0, one entry on this disk and in total, then the directory's size
    // and offset and an empty comment.
    le32(out, 0x06054b50);
    le16(out, 0);
    le16(out, 0);
    le16(out, 1);
    le16(out, 1);
    le32(out, static_cast<std::uint32_t>(cd.size()));
    le32(out, cd_offset);
    le16(out, 0);
    write_file(path, out);
}

TEST_F(ViewerTest, AnExtractionThatWouldNotFitIsRefusedBeforeAnythingIsWritten) {
    make_size_claim(archive);
    auto f = start(archive);
    ASSERT_TRUE(box.shown.empty()) << box.shown[0].text;
    // The claim does not stop the listing: one row and no message. Only extraction is refused.
    ASSERT_EQ(list(*f).list_count(), 1);
    ASSERT_TRUE(f->click("IDB_EXTRACTFILES"));
    ASSERT_EQ(box.shown.size(), 1u);
    // The claimed size is shown in full with thousands separators.
    EXPECT_NE(box.shown[0].text.find("1,152,921,504,606,846,976 bytes"), std::string::npos)
        << box.shown[0].text;
    EXPECT_NE(box.shown[0].text.find("Nothing was extracted."), std::string::npos);
    // The refusal comes before any file is opened, so the extract folder stays empty.
    EXPECT_EQ(tree(out), std::vector<std::string>{});
}

}  // namespace
}  // namespace viewer_testing
