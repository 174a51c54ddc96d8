/*
 * Tests the registry-backed settings against an isolated registry. It covers per-user and
 * machine-wide reads and writes, and the merging of colon-separated extension lists. It also
 * covers the copying of administrator values over the user's before and after level 1, and the
 * ModuleState flags that copying sets. Finally it checks the defaults written on first run and
 * when "Combine" is missing. The fixture turns the event log off through TRIMLY_EVENTLOG; one test
 * turns it on to show that the event source is registered only once.
 */
#include "addin/core/settings.h"

#include <gtest/gtest.h>

#include "addin/core/machine_settings.h"
#include "tests/support/testing.h"

using namespace trimly;
namespace reg = platform::registry;
using testing_support::IsolatedEnvironment;
using testing_support::ScopedEnv;

namespace {

class SettingsTest : public ::testing::Test {
  protected:
    IsolatedEnvironment env;
    ScopedEnv no_event_log{"TRIMLY_EVENTLOG", "0"};

    // Writes an administrator value under HKEY_LOCAL_MACHINE at the add-in's key, and fails the
    // test at once if the write is refused.
    static void machine(std::string_view name, const Variant& v, DWORD type) {
        ASSERT_TRUE(WriteSetting(HKEY_LOCAL_MACHINE, kAddinKey, name, v, type));
    }
    static Variant user(std::string_view name) { return ReadUserSetting(name); }
};

TEST_F(SettingsTest, TextWrittenByAnotherProgramLosesItsTerminatingNul) {
    reg::Key k;
    reg::RegCreateKey(HKEY_CURRENT_USER, kAddinKey, k);
    // Five bytes including a trailing NUL, as another program would store them; the read drops the
    // NUL.
    reg::RegSetValueEx(k, "Exclude", REG_SZ, reinterpret_cast<const std::uint8_t*>(".zip\0"), 5);
    EXPECT_EQ(user("Exclude").as_text(), ".zip");
    ASSERT_TRUE(WriteUserSetting("Level", "-ex", REG_SZ));
    DWORD size = 0;
    reg::RegQueryValueEx(k, "Level", nullptr, nullptr, &size);
    // "-ex" is three characters, so a size of 3 shows that WriteUserSetting stores text without a
    // terminating NUL.
    EXPECT_EQ(size, 3u);  // stored without a NUL
}

TEST_F(SettingsTest, ReadsGiveEmptyTextOrNumber) {
    WriteUserSetting("n", 42, REG_DWORD);
    WriteUserSetting("s", "text", REG_EXPAND_SZ);
    reg::Key k;
    reg::RegOpenKey(HKEY_CURRENT_USER, kAddinKey, k);
    const std::uint8_t bin[] = {1, 2};
    reg::RegSetValueEx(k, "b", reg::REG_BINARY, bin, 2);
    EXPECT_EQ(*user("n").long_if(), 42);
    EXPECT_EQ(*user("s").text_if(), "text");
    // A binary value reads as empty, the same as a value or key that is absent.
    EXPECT_TRUE(user("b").is_empty());
    EXPECT_TRUE(user("absent").is_empty());
    EXPECT_TRUE(ReadSetting(HKEY_CURRENT_USER, "No\\Such\\Key", "x").is_empty());
    Variant raw;
    // RegReadRaw returns -1 for an unsupported value type, which keeps that case apart from
    // ERROR_FILE_NOT_FOUND for a missing value.
    EXPECT_EQ(RegReadRaw(k, "b", raw), -1);
    EXPECT_EQ(RegReadRaw(k, "absent", raw), reg::ERROR_FILE_NOT_FOUND);
}

TEST_F(SettingsTest, WriteRules) {
    // A leading backslash on the key path is dropped, so the value is read back at
    // "Software\\Lead".
    EXPECT_TRUE(WriteSetting(HKEY_CURRENT_USER, "\\Software\\Lead", "v", 1, REG_DWORD));
    EXPECT_EQ(ReadSetting(HKEY_CURRENT_USER, "Software\\Lead", "v"), Variant(1));
    // An empty key path is refused, and so is DWORD text that is not a number; neither writes
    // anything.
    EXPECT_FALSE(WriteSetting(HKEY_CURRENT_USER, "", "v", 1, REG_DWORD));
    EXPECT_FALSE(WriteUserSetting("bad", "not a number", REG_DWORD));
    EXPECT_TRUE(user("bad").is_empty());
    // An unsupported type writes nothing but still counts as handed over.
    EXPECT_TRUE(WriteUserSetting("bin", "x", reg::REG_BINARY));
    EXPECT_TRUE(user("bin").is_empty());
}

TEST_F(SettingsTest, MergeListAppendsWhatTheUserLacks) {
    struct Case {
        const char* user;
        const char* machine;
        const char* merged;
    };
    // Each machine entry not found in the user's list is appended. ".EXE" already covers ".exe",
    // so the match ignores case. ".ca" is found inside ".cab", and the empty entry after the
    // trailing colon in ".b:.c:" is skipped.
    const Case cases[] = {
        {".zip:.EXE", ".exe:.bat", ".zip:.EXE:.bat"},
        {"", ".exe:.bat", ".exe:.bat"},
        {".zip", ".zip", ".zip"},
        {".cab", ".ca", ".cab"},  // a substring counts as present
        {".a", ".b:.c:", ".a:.b:.c"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.machine);
        // Exclude is overwritten before each case so that no result carries over into the next
        // one.
        WriteUserSetting("Exclude", c.user, REG_SZ);
        MergeList(c.machine, "Exclude");
        EXPECT_EQ(user("Exclude").as_text(), c.merged);
    }
}

TEST_F(SettingsTest, MachineWideValuesWinWhenNotEmpty) {
    ModuleState state;
    WriteUserSetting("MailItems", 1, REG_DWORD);
    WriteUserSetting("PostItems", 1, REG_DWORD);
    machine("MailItems", 0, REG_DWORD);  // a 0 is a value
    machine("PostItems", "", REG_SZ);    // converts to nothing: skipped
    machine("Exclude", ".exe:.bat", REG_SZ);
    WriteUserSetting("Exclude", ".zip:.EXE", REG_SZ);
    // Before level 1, the machine DWORD 0 replaces the user's 1, the empty machine text leaves
    // PostItems at 1, and Exclude is merged rather than replaced.
    CopyMachineSettingsBeforeLevel1(state);
    EXPECT_EQ(user("MailItems"), Variant(0));
    EXPECT_EQ(user("PostItems"), Variant(1));
    EXPECT_EQ(user("Exclude").as_text(), ".zip:.EXE:.bat");

    machine("Combine", "0", REG_SZ);
    machine("ZipBytes", 2048, REG_DWORD);
    // After level 1, Combine fixes blnCombineFixed and copies "0" to the user. ZipBytes sets both
    // lngMinZipBytes and the user's value. OnOffState is absent, so blnOnOffFixed stays false.
    CopyMachineSettingsAfterLevel1(state);
    EXPECT_TRUE(state.blnCombineFixed);
    EXPECT_FALSE(state.blnOnOffFixed);
    EXPECT_EQ(user("Combine").as_text(), "0");
    EXPECT_EQ(state.lngMinZipBytes, 2048);
    EXPECT_EQ(user("ZipBytes"), Variant(2048));
}

TEST_F(SettingsTest, AdministratorFlags) {
    struct Case {
        Variant value;
        DWORD type;
        bool sets;
    };
    // For NoUI only a DWORD of exactly 1 counts, while any text except "0" counts, including empty
    // text (unlike the empty PostItems text skipped before level 1).
    const Case cases[] = {
        {0, REG_DWORD, false}, {1, REG_DWORD, true}, {2, REG_DWORD, false}, {"", REG_SZ, true},
        {"yes", REG_SZ, true}, {"1", REG_SZ, true},  {"0", REG_SZ, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.as_text());
        // A fresh ModuleState for each case, so a flag set by one case cannot leak into the next.
        ModuleState state;
        machine("NoUI", c.value, c.type);
        CopyMachineSettingsAfterLevel1(state);
        EXPECT_EQ(state.blnNoUI, c.sets);
        EXPECT_FALSE(state.blnNoOptions);  // absent sets nothing
    }
}

// Each machine-wide policy sets its own flag and no other.
struct PolicyCase {
    const char* name;
    Variant value;
    DWORD type;
    bool ModuleState::*flag;
};

class PolicyFlags : public SettingsTest, public ::testing::WithParamInterface<PolicyCase> {};

TEST_P(PolicyFlags, SetsItsFlagAlone) {
    const PolicyCase& c = GetParam();
    machine(c.name, c.value, c.type);
    ModuleState state;
    CopyMachineSettingsAfterLevel1(state);
    // All six flags are checked, so a policy that also set a neighbouring flag would fail the
    // test.
    for (bool ModuleState::*flag :
         {&ModuleState::blnNoUI, &ModuleState::blnNoOptions, &ModuleState::blnNoPage,
          &ModuleState::blnNoManage, &ModuleState::blnCombineFixed, &ModuleState::blnOnOffFixed})
        EXPECT_EQ(state.*flag, flag == c.flag);
}

INSTANTIATE_TEST_SUITE_P(
    MachineWide, PolicyFlags,
    ::testing::Values(PolicyCase{"NoUI", 1, REG_DWORD, &ModuleState::blnNoUI},
                      PolicyCase{"NoOptions", 1, REG_DWORD, &ModuleState::blnNoOptions},
                      PolicyCase{"NoPage", 1, REG_DWORD, &ModuleState::blnNoPage},
                      PolicyCase{"NoManageAttachments", 1, REG_DWORD, &ModuleState::blnNoManage},
                      PolicyCase{"Combine", "0", REG_SZ, &ModuleState::blnCombineFixed},
                      // Fixed even when the administrator turns compression off.
                      PolicyCase{"OnOffState", 0, REG_DWORD, &ModuleState::blnOnOffFixed}),
    [](const ::testing::TestParamInfo<PolicyCase>& p) { return std::string(p.param.name); });

TEST_F(SettingsTest, FirstRunWritesDefaultsAndLaterRunsOnlyWhenCombineIsMissing) {
    ModuleState state;
    // No event log on this system: the source is never registered.
    int registered = 0;
    // Counts the calls to the source-registering callback.
    auto reg_source = [&] { ++registered; };
    machine("Check", 0, REG_DWORD);  // the administrator's value is left alone
    WriteUserSetting("Check", 0, REG_DWORD);
    // The first run writes every default: FirstRun becomes "0", Exclude gets the built-in list,
    // and Block takes the list passed in. Check keeps the user's 0 while the machine key holds a
    // Check value, and EventLog stays empty with the event log off.
    ApplyFirstRunAndDefaults(state, ".exe:.bat", reg_source);
    EXPECT_EQ(user("FirstRun").as_text(), "0");
    EXPECT_EQ(user("MailItems"), Variant(1));
    EXPECT_EQ(user("Combine").as_text(), "1");
    EXPECT_EQ(user("Exclude").as_text(), ".zip:.exe:.cab:.vcf:.vcs:.ics:.xnk:.url");
    EXPECT_EQ(user("Warn"), Variant(1));
    EXPECT_EQ(user("Check"), Variant(0));
    EXPECT_EQ(user("32bit"), Variant(1));
    EXPECT_EQ(user("Comments"), Variant(0));
    EXPECT_EQ(user("Block").as_text(), ".exe:.bat");
    EXPECT_TRUE(user("EventLog").is_empty());

    // A later start leaves the user's choices...
    WriteUserSetting("MailItems", 0, REG_DWORD);
    // A later start keeps MailItems at 0 but still rewrites Block from the list passed in.
    ApplyFirstRunAndDefaults(state, ".exe", reg_source);
    EXPECT_EQ(user("MailItems"), Variant(0));
    EXPECT_EQ(user("Block").as_text(), ".exe");
    // ...until "Combine" is deleted: then every default is written again.
    reg::Key k;
    reg::RegOpenKey(HKEY_CURRENT_USER, kAddinKey, k);
    reg::RegDeleteValue(k, "Combine");
    reg::RegDeleteValue(k, "Comments");
    reg::RegDeleteValue(k, "32bit");
    state.blnOutlookSecurity = true;
    // With Combine deleted, the defaults are written again: MailItems returns to 1 and 32bit is
    // restored. Warn becomes 0 because blnOutlookSecurity is set, and Comments is not rewritten.
    ApplyFirstRunAndDefaults(state, ".exe", reg_source);
    EXPECT_EQ(user("MailItems"), Variant(1));
    EXPECT_EQ(user("32bit"), Variant(1));  // with every writing of the defaults
    EXPECT_EQ(user("Combine").as_text(), "1");
    EXPECT_EQ(user("Warn"), Variant(0));
    EXPECT_TRUE(user("Comments").is_empty());  // first run only

    machine("Block", ".vbs", REG_SZ);
    // A machine-wide Block stops the user's Block from taking ".exe:.com", so it keeps ".exe".
    ApplyFirstRunAndDefaults(state, ".exe:.com", reg_source);
    EXPECT_EQ(user("Block").as_text(), ".exe");
    // With the event log off, no call in this test registered the source.
    EXPECT_EQ(registered, 0);
}

TEST_F(SettingsTest, EventSourceIsRegisteredOnceWhereThereIsAnEventLog) {
    ScopedEnv event_log("TRIMLY_EVENTLOG", "1");
    ModuleState state;
    int registered = 0;
    auto reg_source = [&] { ++registered; };
    // Two calls with the event log on register the source only once and write EventLog as 1.
    ApplyFirstRunAndDefaults(state, "", reg_source);
    ApplyFirstRunAndDefaults(state, "", reg_source);
    EXPECT_EQ(registered, 1);
    EXPECT_EQ(user("EventLog"), Variant(1));
}

}  // namespace
