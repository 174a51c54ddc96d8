// Event source registration against a real machine hive in a temporary folder.
#include <gtest/gtest.h>

#include <string>

#include "eventlog/register_source.h"
#include "eventlog/system_error_text.h"
#include "platform/registry/registry.h"
#include "tests/support/testing.h"

namespace {

namespace reg = platform::registry;
using quillmark::kApplicationLogKey;
using quillmark::RegisterSource;
using testing_support::IsolatedEnvironment;
using testing_support::ScopedEnv;

// The source's key under the application log key, joined with a backslash as registry paths are.
const std::string kSourceKey = std::string(kApplicationLogKey) + "\\Trimly";

// Uses EXPECT rather than ASSERT because gtest's ASSERT cannot be used in a function that returns
// a value; on failure an empty Value comes back and the test goes on.
reg::Value value_of(const std::string& key_path, const std::string& name) {
    reg::Key key;
    reg::Value v;
    EXPECT_EQ(reg::RegOpenKey(reg::HKEY_LOCAL_MACHINE, key_path, key), 0) << key_path;
    EXPECT_EQ(reg::read_value(key, name, v), 0) << name;
    return v;
}

// The value's raw bytes, NULs included, so multi-string lists compare byte for byte.
std::string text_of(const reg::Value& v) {
    return std::string(v.data.begin(), v.data.end());
}

// Stores list as REG_MULTI_SZ exactly as given, so a test can seed a list with missing or extra
// NULs; the application log key is created first if needed.
void set_sources(const std::string& list) {
    reg::Key key;
    ASSERT_EQ(reg::RegCreateKey(reg::HKEY_LOCAL_MACHINE, kApplicationLogKey, key), 0);
    ASSERT_EQ(reg::RegSetValueEx(key, "Sources", reg::REG_MULTI_SZ,
                                 reinterpret_cast<const std::uint8_t*>(list.data()),
                                 static_cast<reg::DWORD>(list.size())),
              0);
}

std::string sources() {
    return text_of(value_of(kApplicationLogKey, "Sources"));
}

// A fresh IsolatedEnvironment and RegisterSource for each test; register_trimly takes the folder
// by value, so the folder the call hands back is lost, unlike in the direct calls that check it.
class Registration : public ::testing::Test {
  protected:
    IsolatedEnvironment env;
    RegisterSource source;

    bool register_trimly(std::string folder = "/opt/trimly") {
        return source.RegisterEventSource("Quillres.DLL", folder, "Trimly");
    }
};

// One successful call writes EventMessageFile as REG_EXPAND_SZ (folder plus file name), writes
// TypesSupported as the DWORD 7 stored little-endian, and starts Sources with only the source name
// and the double NUL that ends a multi-string.
TEST_F(Registration, WritesTheSourceKeyAndStartsTheSourcesList) {
    std::string folder = "/opt/trimly";
    ASSERT_TRUE(source.RegisterEventSource("Quillres.DLL", folder, "Trimly"))
        << source.LastRegErrDescription();
    // folder is an in-out parameter.
    EXPECT_EQ(folder, "/opt/trimly/") << "the caller's folder comes back with its separator";

    reg::Value file = value_of(kSourceKey, "EventMessageFile");
    EXPECT_EQ(file.type, reg::REG_EXPAND_SZ);
    EXPECT_EQ(text_of(file), "/opt/trimly/Quillres.DLL") << "stored without a NUL";
    reg::Value types = value_of(kSourceKey, "TypesSupported");
    EXPECT_EQ(types.type, reg::REG_DWORD);
    EXPECT_EQ(types.data, (std::vector<std::uint8_t>{7, 0, 0, 0}));
    EXPECT_EQ(value_of(kApplicationLogKey, "Sources").type, reg::REG_MULTI_SZ);
    EXPECT_EQ(sources(), std::string("Trimly\0\0", 8));
    EXPECT_EQ(source.LastRegErrNum(), 0);
}

// given is the folder passed in; handed_back is what the call leaves in it and also the prefix of
// the stored file path.
struct FolderCase {
    const char* name;
    std::string given;
    std::string handed_back;
};

class FolderRule : public Registration, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(FolderRule, MessageFileIsFolderPlusName) {
    std::string folder = GetParam().given;
    ASSERT_TRUE(source.RegisterEventSource("Quillres.DLL", folder, "Trimly"));
    EXPECT_EQ(folder, GetParam().handed_back);
    EXPECT_EQ(text_of(value_of(kSourceKey, "EventMessageFile")),
              GetParam().handed_back + "Quillres.DLL");
}

// Blanks are trimmed, a "/" is added unless the folder already ends in "/" or a backslash, and an
// empty folder becomes "/".
INSTANTIATE_TEST_SUITE_P(
    Folders, FolderRule,
    ::testing::Values(FolderCase{"NoSeparator", "/usr/lib/trimly", "/usr/lib/trimly/"},
                      FolderCase{"TrailingBlankNoSeparator", "  /usr/lib/trimly ",
                                 "/usr/lib/trimly/"},
                      FolderCase{"EndsInSeparator", "/usr/lib/trimly/", "/usr/lib/trimly/"},
                      FolderCase{"EndsInBackslash", "C:\\Trimly\\", "C:\\Trimly\\"},
                      FolderCase{"Empty", "", "/"}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

// The seeded list has two entries; the first call puts the name before the final NUL (19 bytes
// grow to 26, seven more for the name and its NUL), and the second call finds it there, leaving
// the list alone but rewriting the file path.
TEST_F(Registration, RegisteringTwiceRewritesValuesAndLeavesSourcesUnchanged) {
    set_sources(std::string("Application\0Other\0\0", 19));
    ASSERT_TRUE(register_trimly("/first"));
    const std::string after_first = sources();
    EXPECT_EQ(after_first, std::string("Application\0Other\0Trimly\0\0", 26));
    ASSERT_TRUE(register_trimly("/second"));
    EXPECT_EQ(sources(), after_first);
    EXPECT_EQ(text_of(value_of(kSourceKey, "EventMessageFile")), "/second/Quillres.DLL");
}

// A name with a leading blank matches an entry that differs in case and blanks, so nothing is
// appended and the list stays byte for byte, its blanks included.
TEST_F(Registration, NameDifferingOnlyByCaseOrBlanksIsPresent) {
    const std::string list("Application\0  tRIMLY \0\0", 23);
    set_sources(list);
    std::string folder = "/opt";
    ASSERT_TRUE(source.RegisterEventSource("Quillres.DLL", folder, " Trimly"));
    EXPECT_EQ(sources(), list);
}

// A list missing its terminating NULs still ends in its last entry; the new name goes after that
// entry and the list gets its terminators.
TEST_F(Registration, ListWithoutItsFinalNulsKeepsItsLastEntry) {
    set_sources(std::string("Application\0Other", 17));
    ASSERT_TRUE(register_trimly());
    EXPECT_EQ(sources(), std::string("Application\0Other\0Trimly\0\0", 26));
}

TEST_F(Registration, SourcesListBeyondTheBufferCannotBeRead) {
    // Exactly the buffer still reads; one byte more does not.
    std::string list(quillmark::kSourcesBufferSize - 9, 'a');
    list.append("\0Trimly\0\0", 9);
    set_sources(list);
    EXPECT_TRUE(register_trimly()) << source.LastRegErrDescription();

    // One byte over the buffer, the read reports more data; the call fails at the open step and
    // records the error number, source and description without writing anything.
    list.insert(0, "b");
    set_sources(list);
    EXPECT_FALSE(register_trimly());
    EXPECT_EQ(static_cast<std::uint32_t>(source.LastRegErrNum()), 0x800403F4u);
    EXPECT_EQ(source.LastRegErrSource(), "Quillmark.RegisterEvntSource.RegisterEventSource");
    EXPECT_EQ(source.LastRegErrDescription(),
              "Could not OPEN the key, System\\CurrentControlSet\\Services\\EventLog\\Application, "
              "in the registry.  The error was: More data is available.");
    EXPECT_EQ(sources(), list) << "the list is left alone";
}

// A read-only hive refuses key creation, and the recorded error outlives a later success.
TEST_F(Registration, OrdinaryUserIsRefusedAndTheFailureStays) {
    {
        ScopedEnv readonly{"TRIMLY_MACHINE_READONLY", "1"};
        EXPECT_FALSE(register_trimly());
    }
    const std::string expected =
        "Could not CREATE the key, Trimly, in the registry under "
        "System\\CurrentControlSet\\Services\\EventLog\\Application.  The error was: Access is "
        "denied.";
    EXPECT_EQ(static_cast<std::uint32_t>(source.LastRegErrNum()), 0x800403F3u);
    // The same 32 bits read as a signed value: 0x800403F3 - 2^32 = -2147220493.
    EXPECT_EQ(source.LastRegErrNum(), -2147220493);
    EXPECT_EQ(source.LastRegErrDescription(), expected);
    EXPECT_EQ(source.LastRegErrSource(), "Quillmark.RegisterEvntSource.RegisterEventSource");

    ASSERT_TRUE(register_trimly());
    EXPECT_EQ(source.LastRegErrDescription(), expected) << "success clears nothing";
}

// For each registry code, SystemErrorText gives the same text as the registry layer; a code
// outside that set can still have a text, and an unknown code gets an empty string.
TEST(SystemErrorText, GivesTheRegistryMessagesAndNothingForUnknownCodes) {
    for (long code : {reg::ERROR_SUCCESS, reg::ERROR_FILE_NOT_FOUND, reg::ERROR_ACCESS_DENIED,
                      reg::ERROR_MORE_DATA, reg::ERROR_BADDB, reg::ERROR_CANTWRITE}) {
        EXPECT_EQ(quillmark::SystemErrorText(code), reg::error_text(code)) << code;
        EXPECT_FALSE(quillmark::SystemErrorText(code).empty());
    }
    EXPECT_EQ(quillmark::SystemErrorText(1722), "The RPC server is unavailable.");
    EXPECT_EQ(quillmark::SystemErrorText(987654), "");
}

}  // namespace
