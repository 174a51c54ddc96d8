#pragma once
// The viewer's main window against real archives in a temporary folder, with the
// person's answers, the desktop and the clock scripted.
#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/forms/event_loop.h"
#include "platform/forms/scripted_renderer.h"
#include "platform/system/dialogs.h"
#include "platform/system/system.h"
#include "tests/support/pinned_locale.h"
#include "tests/support/testing.h"
#include "viewer/logic/frm_zip_shell.h"
#include "viewer/logic/viewer_settings.h"

namespace viewer_testing {

namespace fs = std::filesystem;

struct Entry {
    Entry(std::string n, std::string d, std::string pw = {}, bool stored = false)
        : name(std::move(n)), data(std::move(d)), password(std::move(pw)), store(stored) {}
    std::string name;
    std::string data;
    std::string password;  // traditional encryption when set
    bool store = false;
};

// An archive made with libzip directly, so the viewer's engine is not its own witness.
inline void make_archive(const fs::path& path, const std::vector<Entry>& entries) {
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(z, nullptr);
    for (const auto& e : entries) {
        zip_source_t* s = zip_source_buffer(z, e.data.data(), e.data.size(), 0);
        zip_int64_t i = zip_file_add(z, e.name.c_str(), s, ZIP_FL_ENC_GUESS);
        ASSERT_GE(i, 0) << e.name;
        auto ui = static_cast<zip_uint64_t>(i);
        if (e.store) zip_set_file_compression(z, ui, ZIP_CM_STORE, 0);
        // libzip makes the password check byte of traditional encryption from the data
        // source's own time, so an encrypted entry keeps that time.
        if (e.password.empty()) zip_file_set_mtime(z, ui, 1700000000, 0);  // 14 November 2023
        if (!e.password.empty()) {
            ASSERT_EQ(zip_file_set_encryption(z, ui, ZIP_EM_TRAD_PKWARE, e.password.c_str()), 0);
        }
    }
    ASSERT_EQ(zip_close(z), 0);
}

// The stored names of an archive, read with libzip.
inline std::vector<std::string> names_in(const fs::path& path) {
    std::vector<std::string> out;
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &err);
    if (!z) return out;
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i)
        out.emplace_back(zip_get_name(z, static_cast<zip_uint64_t>(i), 0));
    zip_discard(z);
    return out;
}

inline std::string content_of(const fs::path& archive, const std::string& name,
                              const std::string& password = "") {
    int err = 0;
    zip_t* z = zip_open(archive.c_str(), ZIP_RDONLY, &err);
    if (!z) return "<no archive>";
    zip_file_t* f =
        zip_fopen_encrypted(z, name.c_str(), 0, password.empty() ? nullptr : password.c_str());
    std::string out;
    if (!f) {
        zip_discard(z);
        return "<no entry>";
    }
    char buf[8192];
    zip_int64_t n;
    while ((n = zip_fread(f, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    zip_fclose(f);
    zip_discard(z);
    return out;
}

// Info-ZIP and 7-Zip both accept the archive.
inline void expect_other_tools_accept(const fs::path& archive, const std::string& password = "") {
    using testing_support::run_command;
    using testing_support::shell_quote;
    const std::string pw = password.empty() ? "" : " -P '" + password + "'";
    auto unzip = run_command("unzip -t" + pw + " " + shell_quote(archive));
    EXPECT_EQ(unzip.status, 0) << unzip.output;
    const std::string pw7 = password.empty() ? " -p-" : " '-p" + password + "'";
    auto sevenzip = run_command("7z t" + pw7 + " " + shell_quote(archive));
    EXPECT_EQ(sevenzip.status, 0) << sevenzip.output;
}

// The scripted clock, which may also move by `step` each time it is read: a long run then
// sees time pass between its entries as it does on a real clock.
class TickingLoop : public platform::forms::ScriptedLoop {
  public:
    platform::forms::Millis now() const override {
        ticks_ += step;
        return ScriptedLoop::now() + ticks_;
    }
    platform::forms::Millis step{0};

  private:
    mutable platform::forms::Millis ticks_{0};
};

class ViewerTest : public ::testing::Test {
  protected:
    testing_support::IsolatedEnvironment env;
    platform::ScopedFormatLocale locale{testing_support::pinned_locale("en_US.UTF-8")};
    // Zip times are local times: an hour east of UTC, so a slip to UTC shows.
    testing_support::ScopedTimeZone zone{"CET-1CEST,M3.5.0,M10.5.0/3"};
    platform::system::ScriptedMessageBox box;
    platform::system::RecordingShell shell;
    platform::system::ScriptedFileDialog files;
    platform::system::ScriptedFolderBrowser folders;
    platform::system::RecordingBusyPointer pointer;
    platform::forms::ScriptedRenderer renderer;
    TickingLoop loop;
    fs::path archive = env / "Archive.zip";
    fs::path out = env / "out";

    trimview::ViewerPorts ports() {
        return trimview::ViewerPorts{box, shell, files, folders, pointer, renderer, &loop};
    }

    void SetUp() override {
        fs::create_directories(out);
        trimview::WriteText(platform::registry::HKEY_CURRENT_USER, trimview::kSettingsKey,
                            "ExtractDir0", out.string());
    }

    void answers(std::vector<int> a) { box = platform::system::ScriptedMessageBox(std::move(a)); }

    // The window started with that command line, shown.
    std::unique_ptr<trimview::frmZipShell> start(const std::string& command_line) {
        auto f = std::make_unique<trimview::frmZipShell>(ports(), command_line);
        f->open();
        return f;
    }
    std::unique_ptr<trimview::frmZipShell> start(const fs::path& path) {
        return start("\"" + path.string() + "\"");
    }

    static platform::forms::Control& list(trimview::frmZipShell& f) { return f["ListView1"]; }
    static std::vector<std::string> column(trimview::frmZipShell& f, int k) {
        std::vector<std::string> cells;
        for (const auto& r : list(f).rows) cells.push_back(r[static_cast<size_t>(k)]);
        return cells;
    }
    // Selects exactly the rows whose "Name" cell is one of these.
    static void select_names(trimview::frmZipShell& f, const std::vector<std::string>& names) {
        auto& l = list(f);
        l.clear_selection();
        for (int r = 0; r < l.list_count(); ++r)
            for (const auto& n : names)
                if (l.rows[static_cast<size_t>(r)][0] == n) l.set_row_selected(r, true);
        f.UpdateSelectionSummary();
    }
    std::vector<std::string> messages() const {
        std::vector<std::string> texts;
        for (const auto& m : box.shown) texts.push_back(m.text);
        return texts;
    }
};

}  // namespace viewer_testing
