// Start, settings, the selection's effect on the buttons, the dialogs and the engine's
// events.
#include "tests/viewer/logic/viewer_fixture.h"
#include "viewer/logic/desktop_viewer.h"
#include "viewer/logic/error_texts.h"
#include "viewer/logic/frm_about.h"

namespace viewer_testing {
namespace {

using namespace trimview;
using platform::forms::ScriptedRenderer;
using platform::registry::HKEY_CURRENT_USER;
namespace sys = platform::system;

TEST_F(ViewerTest, StartedWithoutAnArchiveShowsAnEmptyWindowWhoseListButtonsAreOff) {
    auto f = start(std::string());
    EXPECT_EQ(f->caption, "Tern Hill Trimly");
    EXPECT_EQ((*f)["IDE_ZIPFILENAME"].text, "No ZIP File Selected");
    EXPECT_EQ(list(*f).list_count(), 0);
    for (const char* off : {"IDB_ADDFILES", "IDB_EXTRACTFILES", "IDB_DELETEFILES", "IDB_EXECUTE",
                            "IDC_SELECTALL", "IDC_CANCEL"})
        EXPECT_FALSE((*f)[off].enabled) << off;
    for (const char* on : {"cmdPreferences", "IDB_HELP", "cmdAbout", "cmdClose", "IDB_BROWSE",
                           "IDE_EXTRACTTO", "IDC_INCLUDEPATH"})
        EXPECT_TRUE((*f)[on].enabled) << on;
    EXPECT_TRUE(box.shown.empty());
}

TEST_F(ViewerTest, FirstStartWritesTheDefaultsBeforeReadingThem) {
    auto f = start(std::string());
    EXPECT_FALSE(ReadText(HKEY_CURRENT_USER, kSettingsKey, "DefaultViewer").empty());
    EXPECT_EQ(ReadNumber(HKEY_CURRENT_USER, kSettingsKey, "WarnOverwrite"), 1);
    EXPECT_EQ(ReadNumber(HKEY_CURRENT_USER, kSettingsKey, "WarnOverwriteRO"), 1);
    EXPECT_EQ(std::get<std::int32_t>(ReadValue(HKEY_CURRENT_USER, kSettingsKey, "LF2CRLF")), 0);
    EXPECT_EQ(std::get<std::int32_t>(ReadValue(HKEY_CURRENT_USER, kSettingsKey, "Gridlines")), 0);
    EXPECT_EQ(f->state().WarnOverwriteRO, 1);
    EXPECT_EQ(f->state().ExtractToFolder, out.string());
}

TEST_F(ViewerTest, TheDocumentsFolderIsTheFirstExtractToFolder) {
    platform::registry::Key key;
    platform::registry::RegOpenKey(HKEY_CURRENT_USER, kSettingsKey, key);
    platform::registry::RegDeleteValue(key, "ExtractDir0");
    auto f = start(std::string());
    EXPECT_EQ(f->state().ExtractToFolder, platform::system::documents_folder());
    EXPECT_EQ(ReadText(HKEY_CURRENT_USER, kSettingsKey, "ExtractDir0"),
              platform::system::documents_folder());
}

TEST_F(ViewerTest, TheArchivePathKeepsItsLetterCaseAndTheCaptionItsStoredName) {
    fs::path mixed = env / "Data" / "Old.ZIP";
    fs::create_directories(mixed.parent_path());
    make_archive(mixed, {{"a.txt", "a"}});
    auto f = start(mixed);
    EXPECT_EQ(f->state().archive_path, mixed.string());
    EXPECT_EQ(f->caption, "Trimly Viewer - Old.ZIP");
    EXPECT_EQ(list(*f).list_count(), 1);
}

TEST_F(ViewerTest, AtStartTheListIsSortedByNameAndTheFirstRowSelected) {
    make_archive(archive, {{"b.txt", "b"}, {"c.txt", "c"}, {"a.txt", "a"}});
    auto f = start(archive);
    EXPECT_EQ(column(*f, column::kName), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
    EXPECT_TRUE(list(*f).row_selected(0));
    EXPECT_EQ(list(*f).selected_count(), 1);
    EXPECT_EQ((*f)["dstatocx1"].text, "1 Item(s) Selected");
    EXPECT_TRUE((*f)["IDB_EXECUTE"].enabled);
    EXPECT_EQ(list(*f).columns[0].image, 1);  // the ascending glyph
}

TEST_F(ViewerTest, TheSelectionDecidesWhichButtonsWork) {
    make_archive(archive, {{"a.txt", "a"}, {"b.txt", "b"}, {"c.txt", "c"}});
    auto f = start(archive);
    select_names(*f, {"a.txt", "b.txt"});
    EXPECT_TRUE((*f)["IDB_EXTRACTFILES"].enabled);
    EXPECT_TRUE((*f)["IDB_DELETEFILES"].enabled);
    EXPECT_FALSE((*f)["IDB_EXECUTE"].enabled);
    EXPECT_TRUE((*f)["IDC_SELECTALL"].enabled);
    EXPECT_EQ((*f)["dstatocx1"].text, "2 Item(s) Selected");
    ASSERT_TRUE(f->click("IDC_SELECTALL"));
    EXPECT_EQ(list(*f).selected_count(), 3);
    EXPECT_FALSE((*f)["IDC_SELECTALL"].enabled);
    EXPECT_EQ(f->focus(), "ListView1");
}

TEST_F(ViewerTest, ThePasswordBoxIsLockedAndEmptiedWhileTheSwitchIsOff) {
    make_archive(archive, {{"a.txt", "a"}});
    auto f = start(archive);
    EXPECT_FALSE(f->type("IDC_ENCRYPTCODE", "secret"));
    ASSERT_TRUE(f->check("IDC_ENCRYPT", true));
    EXPECT_TRUE(f->type("IDC_ENCRYPTCODE", std::string(80, 'x')));
    EXPECT_EQ((*f)["IDC_ENCRYPTCODE"].text.size(), 65u);
    EXPECT_TRUE(f->state().UsePassword);
    ASSERT_TRUE(f->check("IDC_ENCRYPT", false));
    EXPECT_TRUE((*f)["IDC_ENCRYPTCODE"].text.empty());
    EXPECT_FALSE(f->state().UsePassword);
}

TEST_F(ViewerTest, PreferencesRoundTripThroughTheRegistry) {
    make_archive(archive, {{"a.txt", "a"}});
    {
        auto f = start(archive);
        renderer.then({ScriptedRenderer::check("IDC_CHECK1", false),
                       ScriptedRenderer::check("IDC_CHECK4", true),
                       ScriptedRenderer::select("IDC_CODEPAGE", 4),
                       ScriptedRenderer::click("IDOK")});
        ASSERT_TRUE(f->click("cmdPreferences"));
        EXPECT_TRUE(list(*f).grid_lines);  // at once
        EXPECT_EQ(f->state().NameCodePage, "CP866");
        // Cancel after unticking keeps the grid lines.
        renderer.then(
            {ScriptedRenderer::check("IDC_CHECK4", false), ScriptedRenderer::click("IDCANCEL")});
        ASSERT_TRUE(f->click("cmdPreferences"));
        EXPECT_TRUE(list(*f).grid_lines);
        ASSERT_TRUE(f->click("cmdClose"));
        EXPECT_TRUE(f->finished());
    }
    auto again = start(archive);
    EXPECT_EQ(again->state().WarnOverwrite, 0);
    EXPECT_EQ(again->state().Gridlines, 1);
    EXPECT_EQ(again->state().NameCodePage, "CP866");
    EXPECT_TRUE(list(*again).grid_lines);
    EXPECT_TRUE(renderer.refused.empty());
}

TEST_F(ViewerTest, PreferencesOkWithoutChangesKeepsEveryFlag) {
    auto f = start(std::string());
    f->state().ConfirmDelete = true;
    f->state().WarnOverwriteRO = 0;
    renderer.then({ScriptedRenderer::click("IDOK")});
    ASSERT_TRUE(f->click("cmdPreferences"));
    EXPECT_TRUE(f->state().ConfirmDelete);
    EXPECT_EQ(f->state().WarnOverwriteRO, 0);
    EXPECT_EQ(f->state().WarnOverwrite, 1);
}

TEST_F(ViewerTest, ACancelledViewerBrowseKeepsTheEarlierProgram) {
    auto f = start(std::string());
    const std::string before = f->state().DefaultViewer;
    renderer.then({ScriptedRenderer::click("IDB_BROWSE2"), ScriptedRenderer::click("IDOK")});
    ASSERT_TRUE(f->click("cmdPreferences"));
    EXPECT_EQ(f->state().DefaultViewer, before);
    files = sys::ScriptedFileDialog({{"/usr/bin/less"}});
    renderer.then({ScriptedRenderer::click("IDB_BROWSE2"), ScriptedRenderer::click("IDOK")});
    ASSERT_TRUE(f->click("cmdPreferences"));
    EXPECT_EQ(f->state().DefaultViewer, "/usr/bin/less");
    EXPECT_EQ(files.requests.back().title, "Browse for Default Viewer");
}

TEST_F(ViewerTest, HelpOpensTheViewersTopic) {
    auto f = start(std::string());
    ASSERT_TRUE(f->click("IDB_HELP"));
    ASSERT_EQ(shell.requests.size(), 1u);
    EXPECT_EQ(shell.requests[0].rfind("help ", 0), 0u);
    EXPECT_NE(shell.requests[0].find("/help/trimly.chm 40"), std::string::npos);
}

TEST_F(ViewerTest, TheAboutBoxShowsTheVersionAndOpensTheVendorsPage) {
    auto f = start(std::string());
    std::string version;
    renderer.then({ScriptedRenderer::inspect([&](platform::forms::Form& about) {
                       version = about["lblVersion"].caption;
                       EXPECT_EQ(about.caption, "About Trimly Viewer");
                   }),
                   ScriptedRenderer::click("lblTernHill"), ScriptedRenderer::click("cmdOK")});
    ASSERT_TRUE(f->click("cmdAbout"));
    EXPECT_EQ(version, std::to_string(TRIMLY_VERSION_MAJOR) + "." +
                           std::to_string(TRIMLY_VERSION_MINOR) + "." +
                           std::to_string(TRIMLY_VERSION_REVISION));
    ASSERT_FALSE(shell.requests.empty());
    EXPECT_EQ(shell.requests.back(), std::string("url ") + kVendorUrl);
}

TEST_F(ViewerTest, WithoutASystemInformationProgramTheAboutBoxSaysSo) {
    testing_support::ScopedEnv path("PATH", (env / "empty").string());
    auto f = start(std::string());
    renderer.then({ScriptedRenderer::click("cmdSysInfo"), ScriptedRenderer::click("cmdOK")});
    ASSERT_TRUE(f->click("cmdAbout"));
    ASSERT_EQ(box.shown.size(), 1u);
    EXPECT_EQ(box.shown[0].text, "System Information is unavailable.");
}

TEST_F(ViewerTest, AStoredHistorySlotThatBecameEmptyKeepsItsValue) {
    WriteText(HKEY_CURRENT_USER, kSettingsKey, "ExtractDir4", "/old/four");
    auto f = start(std::string());
    f->state().RecentFolders[4].clear();
    ASSERT_TRUE(f->click("cmdClose"));
    EXPECT_EQ(ReadText(HKEY_CURRENT_USER, kSettingsKey, "ExtractDir4"), "/old/four");
}

// ---- the default viewer ----

// The desktop's answer is read once per process (GLib keeps its folders), so it is asked
// in a process of its own: this test binary, run for the case below.
TEST(DesktopViewer, ReportsTheDesktopsTextProgramInAProcessOfItsOwn) {
    const char* report = std::getenv("TRIMVIEW_REPORT_DESKTOP_VIEWER");
    if (!report) GTEST_SKIP() << "run by the case below";
    testing_support::write_file(report, DesktopTextViewer());
}

TEST(DesktopViewer, IsTheDesktopsDefaultForPlainTextWhenItsProgramIsThere) {
    using testing_support::shell_quote;
    testing_support::IsolatedEnvironment env;
    const fs::path bin = env / "bin";
    fs::create_directories(bin);
    testing_support::write_file(bin / "notepad-of-the-desktop", "#!/bin/sh\n");
    fs::permissions(bin / "notepad-of-the-desktop", fs::perms::owner_all);
    fs::create_directories(env / "data" / "applications");
    fs::create_directories(env / "config");
    // Only this user's desktop entries: the machine's own stay out of it.
    fs::create_directories(env / "machine-data");
    const struct {
        const char* exec;
        bool terminal;
        std::string expected;
    } cases[] = {{"notepad-of-the-desktop", false, (bin / "notepad-of-the-desktop").string()},
                 {"uninstalled-editor", false, ""},
                 {"notepad-of-the-desktop", true, ""},
                 // Started as PROGRAM FILE it would run `env FILE`.
                 {"env TEXT_MODE=1 notepad-of-the-desktop", false, ""}};
    for (const auto& c : cases) {
        testing_support::write_file(
            env / "data" / "applications" / "notepad.desktop",
            "[Desktop Entry]\nType=Application\nName=Notepad\nExec=" + std::string(c.exec) +
                " %f\nMimeType=text/plain;\n" + (c.terminal ? "Terminal=true\n" : ""));
        testing_support::write_file(env / "config" / "mimeapps.list",
                                    "[Default Applications]\ntext/plain=notepad.desktop\n");
        const fs::path report = env / "report";
        fs::remove(report);
        auto r = testing_support::run_command(
            "PATH=" + shell_quote(bin.string() + ":/usr/bin:/bin") +
            " XDG_DATA_DIRS=" + shell_quote(env / "machine-data") +
            " TRIMVIEW_REPORT_DESKTOP_VIEWER=" + shell_quote(report) + " " +
            shell_quote(fs::read_symlink("/proc/self/exe")) +
            " --gtest_filter=DesktopViewer.ReportsTheDesktopsTextProgramInAProcessOfItsOwn");
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(testing_support::read_file(report), c.expected) << c.exec;
    }
}

// ---- other archives ----

TEST_F(ViewerTest, OpenZipShowsAnotherArchiveAfterOfferingBackThisOnesCopies) {
    make_archive(archive, {{"a.txt", "alpha"}});
    const fs::path other = env / "Other.zip";
    make_archive(other, {{"x.txt", "x"}, {"y.txt", "y"}});
    auto f = start(archive);
    ASSERT_TRUE(f->click("IDB_EXECUTE"));
    testing_support::write_file(fs::path(f->copy_folder()) / "a.txt", "alpha, edited");
    files = platform::system::ScriptedFileDialog({{other.string()}});
    answers({platform::system::vbYes});
    ASSERT_TRUE(f->click("cmdOpenZip"));
    EXPECT_EQ(content_of(archive, "a.txt"), "alpha, edited");
    EXPECT_EQ(f->caption, "Trimly Viewer - Other.zip");
    EXPECT_EQ(f->state().archive_path, other.string());
    EXPECT_EQ(list(*f).list_count(), 2);
    EXPECT_EQ((*f)["dstatocx1"].text, "1 Item(s) Selected");
    EXPECT_TRUE(f->opened_copies().empty());
}

TEST_F(ViewerTest, NewZipIsMadeOfTheFilesChosenForItAndAnExistingOneIsOnlyOpened) {
    testing_support::write_file(env / "one.txt", "one");
    const fs::path made = env / "Made.zip";
    files = platform::system::ScriptedFileDialog({{made.string()}, {(env / "one.txt").string()}});
    auto f = start(std::string());
    ASSERT_TRUE(f->click("cmdNewZip"));
    EXPECT_FALSE(files.requests.at(0).must_exist);
    EXPECT_EQ(content_of(made, "one.txt"), "one");
    EXPECT_EQ(f->caption, "Trimly Viewer - Made.zip");
    EXPECT_EQ(list(*f).list_count(), 1);
    // Chosen again: opened as it is, not emptied; cancelled: nothing made.
    files =
        platform::system::ScriptedFileDialog({{made.string()}, {(env / "none.zip").string()}, {}});
    ASSERT_TRUE(f->click("cmdNewZip"));
    EXPECT_EQ(names_in(made), std::vector<std::string>{"one.txt"});
    ASSERT_TRUE(f->click("cmdNewZip"));
    EXPECT_FALSE(fs::exists(env / "none.zip"));
    EXPECT_EQ(f->state().archive_path, made.string());
    EXPECT_TRUE(box.shown.empty()) << box.shown[0].text;
}

// ---- the engine's events ----

TEST_F(ViewerTest, AStatusEventChangesOnlyWhatDiffersAndCarriesStop) {
    auto f = start(std::string());
    auto* events = f->events().unzip();
    auto& bar = (*f)["dstatocx1"];
    EXPECT_EQ(events->status(1, "one", 10), 0);
    EXPECT_EQ(bar.text, "one");
    EXPECT_EQ(events->status(1, "two", 10), 0);
    EXPECT_EQ(bar.text, "two");
    EXPECT_EQ(events->status(2, "whole", 50), 0);
    EXPECT_EQ((*f)["dstatocx2"].text, "whole");
    f->state().CancelRequested = true;
    EXPECT_EQ(events->status(1, "two", 10), -1);
    EXPECT_EQ(f->events().zip()->status(2, "z", 1), -1);
}

TEST_F(ViewerTest, EngineMessagesGetTheViewersTitles) {
    auto f = start(std::string());
    platform::zip::Message zip3{3, 0, "prompt", "DynaZip"};
    EXPECT_EQ(f->events().zip()->message(zip3), -1);
    EXPECT_EQ(zip3.title, "Tern Hill Trimly Viewer Error");
    platform::zip::Message unzip13{13, 0, "  DynaZip UnZIP Error:  ", "x"};
    EXPECT_EQ(f->events().unzip()->message(unzip13), -1);
    EXPECT_EQ(unzip13.prompt, "UnZIP Error:");
    EXPECT_EQ(unzip13.title, "Tern Hill Trimly Viewer");
    answers({sys::vbNo});
    platform::zip::Message zip12{12, sys::vbYesNo, "sure?", ""};
    EXPECT_EQ(f->events().zip()->message(zip12), sys::vbNo);
    EXPECT_EQ(box.shown.at(0).title, "Tern Hill Trimly Viewer Warning");
    EXPECT_TRUE(box.shown.size() == 1);
}

TEST(ViewerErrorTexts, CodesReadAsTheViewerShowsThem) {
    EXPECT_EQ(ViewerUnzipError(48), "Operation cancelled");
    EXPECT_EQ(ViewerUnzipError(44), "Bad or missing decrypt code");
    EXPECT_EQ(ViewerUnzipError(1), "");
    EXPECT_EQ(ViewerZipError(14), "Output file write failure, possible disk full");
    EXPECT_EQ(ViewerZipError(0), "");
    EXPECT_NE(ViewerUnzipError(platform::zip::unzip_result::kUnsafeName),
              ViewerUnzipError(platform::zip::unzip_result::kCreateOutput));
    EXPECT_EQ(ViewerZipError(99), "Unknown error 99");
}

}  // namespace
}  // namespace viewer_testing
