// Folder names as mail programs write them on disk, and the folders they mean.
#include "host/store/maildir_layout.h"

#include <gtest/gtest.h>

#include <cctype>

namespace {

struct NameCase {
    const char* name;
    const char* utf8;
    const char* on_disk;
};

class ModifiedUtf7 : public ::testing::TestWithParam<NameCase> {};

// Each case is checked both ways, so for these names decode_mutf7 must undo encode_mutf7 exactly,
// and the reverse.
TEST_P(ModifiedUtf7, EncodesAndDecodesBothWays) {
    EXPECT_EQ(mailhost::encode_mutf7(GetParam().utf8), GetParam().on_disk);
    EXPECT_EQ(mailhost::decode_mutf7(GetParam().on_disk), GetParam().utf8);
}

// A plain ASCII name stays as it is, and a literal "&" is written "&-". A run of non-ASCII text
// becomes "&", then modified base64 of its UTF-16 code units, then "-". The character beyond the
// basic plane is therefore encoded as a surrogate pair. "Mixed" has a shifted run between "a" and
// "b", then an escaped "&".
INSTANTIATE_TEST_SUITE_P(
    Names, ModifiedUtf7,
    ::testing::Values(NameCase{"Ascii", "Sent Items", "Sent Items"},
                      NameCase{"Ampersand", "Q&A", "Q&-A"},
                      NameCase{"Umlaut", "\xc3\x84rger", "&AMQ-rger"},
                      NameCase{"Japanese", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", "&ZeVnLIqe-"},
                      NameCase{"BeyondTheBasicPlane", "\xf0\x9f\x98\x80", "&2D3eAA-"},
                      NameCase{"Mixed",
                               "a\xc3\xa9"
                               "b&c",
                               "a&AOk-b&-c"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Holds only the on-disk form, because these names are expected to have no decoded form at all.
struct RawCase {
    const char* name;
    const char* on_disk;
};

class NotModifiedUtf7 : public ::testing::TestWithParam<RawCase> {};

// Names a program wrote as they are (mutt, UTF-8 layouts) stay as they are.
TEST_P(NotModifiedUtf7, IsTakenAsItIs) {
    // The cases are a bare "&" with no run after it, raw UTF-8 bytes, a "!" inside a shifted run,
    // a surrogate without its partner, and leftover bits after the last whole UTF-16 unit.
    EXPECT_FALSE(mailhost::decode_mutf7(GetParam().on_disk));
}

INSTANTIATE_TEST_SUITE_P(Names, NotModifiedUtf7,
                         ::testing::Values(RawCase{"BareAmpersand", "R&D"},
                                           RawCase{"Utf8",
                                                   "Gr\xc3\xb6\xc3\x9f"
                                                   "e"},
                                           RawCase{"BadBase64", "&A!Q-"},
                                           RawCase{"LoneSurrogate", "&2D0-"},
                                           RawCase{"DanglingBits", "&AMQA-"}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// The folder name and the default-folder type the test expects for it; 0 means the name stands for
// none.
struct DefaultCase {
    const char* name;
    int type;
};

class ConventionalName : public ::testing::TestWithParam<DefaultCase> {};

TEST_P(ConventionalName, StandsForItsDefaultFolder) {
    // Matching ignores letter case ("INBOX", "inbox", "TRASH") and accepts several spellings per
    // folder. "Junk" and "Spam" give 0, and "Sent2" shows that a known name as a prefix does not
    // count.
    EXPECT_EQ(mailhost::conventional_default_type(GetParam().name), GetParam().type);
}

INSTANTIATE_TEST_SUITE_P(
    Names, ConventionalName,
    ::testing::Values(DefaultCase{"INBOX", 6}, DefaultCase{"inbox", 6}, DefaultCase{"Sent", 5},
                      DefaultCase{"Sent Items", 5}, DefaultCase{"sent messages", 5},
                      DefaultCase{"Drafts", 16}, DefaultCase{"TRASH", 3},
                      DefaultCase{"Deleted Items", 3}, DefaultCase{"Deleted Messages", 3},
                      DefaultCase{"Junk", 0}, DefaultCase{"Spam", 0}, DefaultCase{"Sent2", 0}),
    [](const auto& param_info) {
        // gtest test names may hold only letters, digits and underscores, so spaces are dropped.
        // For example, "Sent Items" becomes "SentItems"; every case must still end up with a
        // distinct name.
        std::string n;
        for (char c : std::string(param_info.param.name))
            if (std::isalnum(static_cast<unsigned char>(c))) n += c;
        return n;
    });

}  // namespace
