// The add-in's page in the host's Options dialog: it shows the settings, writes the
// person's changes on OK and nothing on Cancel, and keeps the administrator's values.
#include <gtest/gtest.h>

#include "addin/core/settings.h"
#include "addin/ui/options_page.h"
#include "host/cli/driver.h"
#include "platform/com/com.h"
#include "platform/forms/scripted_renderer.h"
#include "tests/support/testing.h"

using namespace trimly;
namespace sys = platform::system;
using platform::forms::ScriptedRenderer;
using testing_support::IsolatedEnvironment;
using testing_support::read_file;
using testing_support::ScopedEnv;

namespace {

// The fixture's environment is private, so reading env.user_hive() before and after a show tells
// whether anything was written.
class OptionsPageTest : public ::testing::Test {
  protected:
    IsolatedEnvironment env;
    sys::ScriptedMessageBox box;

    // Known starting values: MailItems on, PostItems off, Combine "1", Exclude ".zip:.exe",
    // ZipBytes 0.
    void SetUp() override {
        WriteUserSetting("MailItems", 1, REG_DWORD);
        WriteUserSetting("PostItems", 0, REG_DWORD);
        WriteUserSetting("Combine", "1", REG_SZ);
        WriteUserSetting("Exclude", ".zip:.exe", REG_SZ);
        WriteUserSetting("ZipBytes", 0, REG_DWORD);
    }

    // Shows the page modally with the person's steps.
    void show(frmOptionsPage& page, std::vector<ScriptedRenderer::Step> steps) {
        ScriptedRenderer renderer(std::move(steps));
        renderer.show_modal(page);
        // refused lists the steps the renderer could not carry out, and the transcript is printed
        // when that list is not empty.
        EXPECT_TRUE(renderer.refused.empty()) << renderer.transcript;
    }
};

// The same page object is shown twice: first changed and cancelled, then changed and confirmed.
TEST_F(OptionsPageTest, ShowsTheSettingsAndWritesAChangeOnlyOnOK) {
    WriteUserSetting("Level", "-ef", REG_SZ);
    frmOptionsPage page(box);
    const std::string before = read_file(env.user_hive());
    show(page, {ScriptedRenderer::inspect([](platform::forms::Form& f) {
                    EXPECT_TRUE(f["chkMailItems"].value.as_bool());
                    EXPECT_FALSE(f["chkPostItems"].value.as_bool());
                    EXPECT_TRUE(f["chkCombine"].value.as_bool());
                    EXPECT_EQ(f["txtExclude"].text, ".zip:.exe");
                    // With "-ef" written, cboLevel shows index 2; selecting index 0 in the second
                    // show saves "-ex".
                    EXPECT_EQ(f["cboLevel"].list_index, 2);
                    // lblFixed stays hidden while no machine-wide value exists.
                    EXPECT_FALSE(f["lblFixed"].visible);
                }),
                ScriptedRenderer::check("chkPostItems", true),
                ScriptedRenderer::type("txtExclude", ".zip:.EXE:mp3"),
                ScriptedRenderer::click("cmdCancel")});
    EXPECT_FALSE(page.applied());
    // The whole hive file is compared byte for byte, so Cancel may not even rewrite the values
    // unchanged.
    EXPECT_EQ(read_file(env.user_hive()), before) << "Cancel writes nothing";

    show(page, {ScriptedRenderer::check("chkPostItems", true),
                ScriptedRenderer::check("chkCombine", false),
                // A blank separates as a colon does, so a list written with blanks or
                // commas is the same list.
                ScriptedRenderer::type("txtExclude", ".zip .EXE, mp3"),
                ScriptedRenderer::type("txtZipBytes", "2048"),
                ScriptedRenderer::select("cboLevel", 0), ScriptedRenderer::click("cmdOK")});
    // applied() reports whether the last show ended by writing the settings.
    EXPECT_TRUE(page.applied());
    EXPECT_EQ(ReadUserSetting("PostItems"), Variant(1));
    EXPECT_EQ(ReadUserSetting("Combine").as_text(), "0");
    // Trace: ".zip .EXE, mp3" is split at blanks and commas into ".zip", ".EXE" and "mp3". These
    // are lowered and given a leading dot where missing, then joined with colons into
    // ".zip:.exe:.mp3".
    EXPECT_EQ(ReadUserSetting("Exclude").as_text(), ".zip:.exe:.mp3");
    EXPECT_EQ(ReadUserSetting("ZipBytes"), Variant(2048));
    EXPECT_EQ(ReadUserSetting("Level").as_text(), "-ex");
    // MailItems was not touched in either show, so its value of 1 must stay as it was.
    EXPECT_EQ(ReadUserSetting("MailItems"), Variant(1)) << "unchanged values stay as they were";
}

// Values under HKEY_LOCAL_MACHINE are the administrator's. The page must show them in effect,
// disable their controls and leave the user's copies alone.
TEST_F(OptionsPageTest, MachineWideValuesAreFixed) {
    WriteSetting(HKEY_LOCAL_MACHINE, kAddinKey, "MailItems", 1, REG_DWORD);
    WriteSetting(HKEY_LOCAL_MACHINE, kAddinKey, "Combine", "1", REG_SZ);
    WriteSetting(HKEY_LOCAL_MACHINE, kAddinKey, "Exclude", ".exe", REG_SZ);
    WriteSetting(HKEY_LOCAL_MACHINE, kAddinKey, "ZipBytes", 4096, REG_DWORD);
    // The user's MailItems 0 differs from the machine's 1 because no host start has run to bring
    // it in line.
    WriteUserSetting("MailItems", 0, REG_DWORD);  // not yet brought in line by a start
    frmOptionsPage page(box);
    ScriptedRenderer renderer({ScriptedRenderer::inspect([](platform::forms::Form& f) {
                                   // What is in effect shows: the administrator's value.
                                   EXPECT_TRUE(f["chkMailItems"].value.as_bool());
                                   // ZipBytes shows the machine's 4096, not the user's 0.
                                   EXPECT_EQ(f["txtZipBytes"].text, "4096");
                                   EXPECT_FALSE(f["txtZipBytes"].enabled);
                                   EXPECT_FALSE(f["chkMailItems"].enabled);
                                   EXPECT_FALSE(f["chkCombine"].enabled);
                                   // PostItems has no machine value, so its box stays enabled.
                                   EXPECT_TRUE(f["chkPostItems"].enabled);
                                   EXPECT_TRUE(f["lblFixed"].visible);
                               }),
                               ScriptedRenderer::check("chkMailItems", false),
                               ScriptedRenderer::check("chkCombine", false),
                               ScriptedRenderer::type("txtExclude", ".zip"),
                               ScriptedRenderer::click("cmdOK")});
    renderer.show_modal(page);
    // Step 0 is the inspect, so indices 1 and 2 are the two checks on fixed boxes. The type and
    // the OK go through.
    EXPECT_EQ(renderer.refused, (std::vector<size_t>{1, 2})) << "fixed boxes take no clicks";
    // The user's MailItems stays at 0 even though OK ran.
    EXPECT_EQ(ReadUserSetting("MailItems"), Variant(0))
        << "fixed values are not the page's to write";
    EXPECT_EQ(ReadUserSetting("Combine").as_text(), "1");
    // The administrator's extensions stay in the list.
    EXPECT_EQ(ReadUserSetting("Exclude").as_text(), ".zip:.exe");
}

// What the page refuses: nothing is written and the page stays up.
struct BadInput {
    // Used by the name generator below as the instantiated test's name suffix.
    const char* name;
    const char* control;
    const char* text;
};

// Each BadInput runs as its own test on the same fixture.
class OptionsPageInput : public OptionsPageTest, public ::testing::WithParamInterface<BadInput> {};

// Checking chkPostItems makes a real change, so a write would show up if the bad text were let
// through. The OK must fail with one message and leave the page open, and Cancel then closes it.
TEST_P(OptionsPageInput, IsRefusedWithAMessageAndWritesNothing) {
    frmOptionsPage page(box);
    const std::string before = read_file(env.user_hive());
    show(page,
         {ScriptedRenderer::check("chkPostItems", true),
          ScriptedRenderer::type(GetParam().control, GetParam().text),
          ScriptedRenderer::click("cmdOK"), ScriptedRenderer::inspect([](platform::forms::Form& f) {
              EXPECT_TRUE(f.is_open()) << "the page stays up to be put right";
          }),
          ScriptedRenderer::click("cmdCancel")});
    EXPECT_EQ(box.shown.size(), 1u);
    EXPECT_EQ(read_file(env.user_hive()), before);
}

// Rejected inputs: text that is not a number, a number the page holds too large, an extension with
// a wildcard and one that reaches into a path.
INSTANTIATE_TEST_SUITE_P(
    OptionsPage, OptionsPageInput,
    ::testing::Values(BadInput{"BytesNotANumber", "txtZipBytes", "12k"},
                      BadInput{"BytesTooLarge", "txtZipBytes", "9999999999"},
                      BadInput{"ExtensionWithAWildcard", "txtExclude", ".zip:.e*e"},
                      BadInput{"ExtensionWithAPath", "txtExclude", ".zip:../x"}),
    [](const auto& c) { return std::string(c.param.name); });

// The built library is registered as a server and a real host is started with add-ins loaded. The
// scripted renderer then checks chkContactItems and clicks OK on the add-in's page.
TEST_F(OptionsPageTest, TheHostShowsThePageItsAddinAddsInItsOptionsDialog) {
    // Event log writing is switched off for the add-in while this test runs.
    ScopedEnv no_event_log{"TRIMLY_EVENTLOG", "0"};
    platform::com::register_server((testing_support::build_dir() / "bin/libtrimly.so").string());
    auto renderer = std::make_shared<ScriptedRenderer>(std::vector<ScriptedRenderer::Step>{
        ScriptedRenderer::check("chkContactItems", true), ScriptedRenderer::click("cmdOK")});
    mailhost::StartOptions o;
    o.profile = env / "profile";
    o.ui.forms = renderer;
    mailhost::Driver host(o);
    // Each page comes back as a pair whose second element is the caption shown on the tab.
    auto pages = host.open_options_dialog();
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].second, "Tern Hill Trimly");
    EXPECT_EQ(renderer->shown, 1);
    EXPECT_TRUE(renderer->refused.empty()) << renderer->transcript;
    // The ContactItems written through the host's dialog shows that the OK reached the page's own
    // write path.
    EXPECT_EQ(ReadUserSetting("ContactItems"), Variant(1));
    host.quit();
}

}  // namespace
