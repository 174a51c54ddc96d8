// The exclude dialog, driven headless through the scripted renderer.
#include "addin/compression/frm_exclude.h"

#include <gtest/gtest.h>

#include "addin/core/settings.h"
#include "addin/core/error_log.h"
#include "platform/forms/scripted_renderer.h"
#include "platform/registry/registry.h"
#include "tests/support/testing.h"

using namespace trimly;
using platform::forms::Form;
using platform::forms::ScriptedRenderer;
using platform::system::RecordingShell;
using platform::system::ScriptedMessageBox;
using testing_support::IsolatedEnvironment;

namespace {

using Rows = std::vector<std::vector<std::string>>;

// Each test gets a fresh environment, a message box that records what it would show, and a shell
// that records requests instead of running them.
class ExcludeDialog : public ::testing::Test {
  protected:
    IsolatedEnvironment env;
    ScriptedMessageBox box;
    RecordingShell shell;

    void SetUp() override {
        // A file type as an installed program registers it.
        class_value(".doc", "Word.Document.8");
        // The padded description lets the tests see where type names are trimmed and where they
        // are not.
        class_value("Word.Document.8", "  Microsoft Word Document ");
        class_value(".zip", "CompressedFolder");
        class_value("CompressedFolder", "Compressed (zipped) Folder");
    }

    static void class_value(const std::string& key, const std::string& text) {
        using namespace platform::registry;
        Key k;
        ASSERT_EQ(RegCreateKey(HKEY_CURRENT_USER, "Software\\Classes\\" + key, k), ERROR_SUCCESS);
        ASSERT_EQ(write_string(k, "", text), ERROR_SUCCESS);
    }

    // Runs the dialog with the steps and returns its rows as they were at the end.
    Rows show(std::vector<ScriptedRenderer::Step> steps) {
        frmExclude form(box, shell);
        ScriptedRenderer r(std::move(steps));
        r.show_modal(form);
        // A step the renderer could not carry out lands in refused, so an empty list means every
        // scripted step ran.
        EXPECT_TRUE(r.refused.empty());
        return form["lstExclude"].rows;
    }

    // The stored list as text, as the dialog writes it into the user's settings.
    static std::string stored() { return ReadUserSetting("ExcludeCompress").as_text(); }
};

TEST_F(ExcludeDialog, OpensWithTheFallbackListAndFileTypes) {
    // With no stored setting the dialog shows the eight-entry fallback list, each row with its
    // type from the classes root.
    Rows rows = show({});
    ASSERT_EQ(rows.size(), 8u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{".zip", "Compressed (zipped) Folder"}));
    EXPECT_EQ(rows[1], (std::vector<std::string>{".exe", ""}));  // no class: empty type
    EXPECT_EQ(rows[5], (std::vector<std::string>{".icf", "ICalendar File"}));
    EXPECT_EQ(stored(), "");  // closing by the close box writes nothing
}

TEST_F(ExcludeDialog, OpensWithTheStoredListTrimmed) {
    // Blanks around each stored entry are dropped, and the type names come back trimmed.
    WriteUserSetting("ExcludeCompress", platform::Variant(".zip: .doc "), REG_SZ);
    Rows rows = show({});
    EXPECT_EQ(rows,
              (Rows{{".zip", "Compressed (zipped) Folder"}, {".doc", "Microsoft Word Document"}}));
}

TEST_F(ExcludeDialog, AddTakesThreeLowerCaseLetters) {
    WriteUserSetting("ExcludeCompress", platform::Variant(".zip"), REG_SZ);
    using R = ScriptedRenderer;
    // Three entries are refused with a message: "mp3" for its digit, "DOC" for upper case, "do c"
    // for the blank; the typed "docx" reaches the form as "doc".
    Rows rows = show({R::type("txtAdd", "mp3"), R::click("cmdAdd"), R::type("txtAdd", "DOC"),
                      R::click("cmdAdd"), R::type("txtAdd", "do c"), R::click("cmdAdd"),
                      R::inspect([](Form& f) { EXPECT_EQ(f["txtAdd"].text, ""); }),
                      R::click("cmdAdd"),                             // empty: nothing happens
                      R::type("txtAdd", "docx"), R::click("cmdAdd"),  // the box keeps three
                      R::type("txtAdd", "doc"), R::click("cmdAdd"), R::click("cmdOK")});
    ASSERT_EQ(box.shown.size(), 3u);
    for (const auto& s : box.shown) {
        EXPECT_EQ(s.text, "Illegal extension.");
        EXPECT_EQ(s.style, platform::system::vbInformation);
    }
    // the added row's type is not trimmed; duplicates are not refused
    Rows expected{{".zip", "Compressed (zipped) Folder"},
                  {".doc", "  Microsoft Word Document "},
                  {".doc", "  Microsoft Word Document "}};
    EXPECT_EQ(rows, expected);
    EXPECT_EQ(stored(), ".zip:.doc:.doc");
}

TEST_F(ExcludeDialog, DeleteKeepsTheProtectedExtensions) {
    using R = ScriptedRenderer;
    // Row 0 is .zip and its delete is refused; row 1, .exe, is then deleted, and the other seven
    // entries are written in their order.
    Rows rows = show({R::select("lstExclude", 0), R::click("cmdDelete"),  // .zip
                      R::select("lstExclude", 1), R::click("cmdDelete"),  // .exe
                      R::click("cmdOK")});
    ASSERT_EQ(box.shown.size(), 1u);
    EXPECT_EQ(box.shown[0].text, "Cannot delete .zip extension.");
    EXPECT_EQ(stored(), ".zip:.cab:.gif:.vcf:.icf:.jpg:.xnk");
    EXPECT_EQ(rows.size(), 7u);
}

TEST_F(ExcludeDialog, DeletingEveryRowWritesAnEmptyListAndTheNextOpenShowsTheFallback) {
    WriteUserSetting("ExcludeCompress", platform::Variant(".doc:.pdf"), REG_SZ);
    using R = ScriptedRenderer;
    // Two deletes empty the list; the third has nothing to delete and must not stop OK from
    // writing.
    show({R::select("lstExclude", 0), R::click("cmdDelete"), R::select("lstExclude", 0),
          R::click("cmdDelete"), R::click("cmdDelete"), R::click("cmdOK")});
    using namespace platform::registry;
    Value v;
    // The value exists as an empty REG_SZ rather than being absent, yet the next open treats empty
    // as no list and shows the eight fallback entries.
    ASSERT_EQ(read_value(Key(HKEY_CURRENT_USER, kAddinKey), "ExcludeCompress", v), ERROR_SUCCESS);
    EXPECT_EQ(v.type, REG_SZ);
    EXPECT_EQ(stored(), "");
    EXPECT_EQ(show({}).size(), 8u);
}

TEST_F(ExcludeDialog, CancelWritesNothingAndHelpOpensItsTopic) {
    WriteUserSetting("ExcludeCompress", platform::Variant(".doc"), REG_SZ);
    using R = ScriptedRenderer;
    // Cancel after an add leaves the stored list untouched; Help asks the shell to open the help
    // file under the Windows folder at topic 8.
    show({R::type("txtAdd", "pdf"), R::click("cmdAdd"), R::click("cmdHelp"), R::click("cmdCancel"),
          R::inspect([](Form& f) { EXPECT_FALSE(f.is_open()); })});
    EXPECT_EQ(stored(), ".doc");
    EXPECT_EQ(shell.requests,
              std::vector<std::string>{"help " + WindowsFolder() + "/help/trimly.chm 8"});
}

}  // namespace
