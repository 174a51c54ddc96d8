// Opening an entry through the real desktop shell, with a recording xdg-open first on
// PATH: what the desktop would run is never handed to it, and a script is shown as text.
#include <sys/stat.h>
#include <chrono>
#include <thread>

#include "tests/viewer/logic/viewer_fixture.h"
#include "viewer/logic/shown_name.h"

namespace viewer_testing {
namespace {

namespace sys = platform::system;
using testing_support::read_file;
using testing_support::shell_quote;
using testing_support::write_file;

const std::string kLauncher =
    "[Desktop Entry]\nType=Application\nName=Invoice\nExec=sh -c 'touch /tmp/ran'\n";
const std::string kScript = "#!/bin/sh\necho ran\n";

std::string elf_program() {
    return read_file("/bin/true");
}

struct Case {
    const char* label;
    std::string name;
    std::string data;
    enum { kRefused, kShownAsText, kOpened } expected;
};

class OpeningThroughTheDesktop : public ViewerTest, public ::testing::WithParamInterface<Case> {
  protected:
    fs::path bin = env / "bin";
    std::unique_ptr<sys::ShellPort> desktop = sys::make_desktop_shell();
    std::unique_ptr<testing_support::ScopedEnv> path;

    void SetUp() override {
        ViewerTest::SetUp();
        fs::create_directories(bin);
        // Each records what it was given, one argument a line.
        for (const char* program : {"xdg-open", "text-viewer"}) {
            write_file(bin / program, std::string("#!/bin/sh\nprintf '%s\\n' \"$@\" >> ") +
                                          shell_quote(env / (std::string(program) + ".log")) +
                                          "\n");
            fs::permissions(bin / program, fs::perms::owner_all);
        }
        const char* old = std::getenv("PATH");
        path = std::make_unique<testing_support::ScopedEnv>(
            "PATH", bin.string() + ":" + (old ? old : "/usr/bin:/bin"));
        trimview::WriteText(platform::registry::HKEY_CURRENT_USER, trimview::kSettingsKey,
                            "DefaultViewer", (bin / "text-viewer").string());
    }
    std::unique_ptr<trimview::frmZipShell> start_on_desktop() {
        auto f = std::make_unique<trimview::frmZipShell>(
            trimview::ViewerPorts{box, *desktop, files, folders, pointer, renderer, &loop},
            "\"" + archive.string() + "\"");
        f->open();
        return f;
    }
    // Programs are started, not waited for: the recording program's line comes when it ran.
    std::string awaited_log_of(const char* program) const {
        const fs::path log = env / (std::string(program) + ".log");
        for (int i = 0; i < 200 && (!fs::exists(log) || fs::file_size(log) == 0); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        return log_of(program);
    }
    std::string log_of(const char* program) const {
        const fs::path log = env / (std::string(program) + ".log");
        return fs::exists(log) ? read_file(log) : std::string();
    }
};

TEST_P(OpeningThroughTheDesktop, GivesTheDesktopOnlyWhatItWouldNotRun) {
    const Case& c = GetParam();
    // The archive says the entry is executable; the copy never is.
    {
        int err = 0;
        zip_t* z = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
        ASSERT_NE(z, nullptr);
        zip_source_t* s = zip_source_buffer(z, c.data.data(), c.data.size(), 0);
        const zip_int64_t i = zip_file_add(z, c.name.c_str(), s, ZIP_FL_ENC_UTF_8);
        ASSERT_GE(i, 0);
        ASSERT_EQ(zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(i), 0,
                                                   ZIP_OPSYS_UNIX, 0100755u << 16),
                  0);
        ASSERT_EQ(zip_close(z), 0);
    }
    auto f = start_on_desktop();
    select_names(*f, {c.name});
    ASSERT_TRUE(f->click("IDB_EXECUTE"));
    // Copies lie under the archive's own folder in the temporary folder, at the entry's path.
    const auto& copies = f->opened_copies();
    switch (c.expected) {
        case Case::kRefused:
            EXPECT_EQ(
                messages(),
                (std::vector<std::string>{"'" + trimview::shown_entry_name(c.name) +
                                          "' is a program or a launcher; Trimview does not run "
                                          "programs from archives. Extract it if you trust it."}));
            EXPECT_EQ(log_of("xdg-open"), "");
            EXPECT_EQ(log_of("text-viewer"), "");
            EXPECT_TRUE(copies.empty());
            for (const auto& e : fs::recursive_directory_iterator(f->state().TempFolder))
                EXPECT_FALSE(e.is_regular_file()) << e.path();
            return;
        default:
            break;
    }
    ASSERT_EQ(copies.size(), 1u);
    const fs::path copy = copies.front().path;
    switch (c.expected) {
        case Case::kShownAsText:
            EXPECT_EQ(awaited_log_of("text-viewer"), copy.string() + "\n");
            EXPECT_EQ(log_of("xdg-open"), "");
            break;
        case Case::kOpened:
            EXPECT_EQ(awaited_log_of("xdg-open"), copy.string() + "\n");
            EXPECT_EQ(log_of("text-viewer"), "");
            break;
        case Case::kRefused:
            break;
    }
    EXPECT_TRUE(messages().empty());
    struct stat st {};
    ASSERT_EQ(::stat(copy.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0111, 0u);
    EXPECT_EQ(read_file(copy), c.data);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, OpeningThroughTheDesktop,
    ::testing::Values(
        Case{"a launcher", "x.desktop", kLauncher, Case::kRefused},
        Case{"a launcher padded to look like a document",
             "invoice.pdf" + std::string(60, ' ') + ".desktop", kLauncher, Case::kRefused},
        Case{"a launcher named as text", "readme.txt", kLauncher, Case::kRefused},
        Case{"a program", "tool", elf_program(), Case::kRefused},
        Case{"a program named as a document", "invoice.pdf", elf_program(), Case::kRefused},
        Case{"a shell script", "setup.sh", kScript, Case::kShownAsText},
        Case{"a script without an extension", "setup", kScript, Case::kShownAsText},
        Case{"a python script named as text", "notes.txt", "#!/usr/bin/python3\nprint(1)\n",
             Case::kShownAsText},
        Case{"a document", "report.pdf", "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj\n<<>>\nendobj\n",
             Case::kOpened},
        Case{"plain text", "notes.txt", "just words\n", Case::kOpened}),
    [](const auto& p) { return testing_support::case_name(p.param.label); });

}  // namespace
}  // namespace viewer_testing
