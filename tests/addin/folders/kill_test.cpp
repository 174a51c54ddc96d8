// A folder run killed with SIGKILL at random moments, started again until it finishes:
// every message ends either as it was or with all its attachments in its archive, and
// none is lost or doubled.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <chrono>
#include <map>
#include <random>
#include <thread>

#include "tests/addin/folders/folders_fixture.h"

using namespace folders_testing;

namespace {

constexpr int kMessages = 500;

// The run itself, in a process of its own (started by the test below).
TEST(KillChild, RunsTheDialogOnTheInbox) {
    if (!std::getenv("TRIMLY_KILL_CHILD")) GTEST_SKIP() << "started by the kill test only";
    trimly::ModuleState state;
    platform::forms::ScriptedLoop loop;
    state.forms_renderer = std::make_shared<platform::forms::ScriptedRenderer>(
        std::vector<platform::forms::ScriptedRenderer::Step>{}, &loop);
    mailhost::StartOptions o;
    o.ui.message_box = std::make_shared<sys::ScriptedMessageBox>(std::vector<int>{sys::vbYes});
    o.load_addins = false;
    mailhost::Driver host(o);
    auto addin = std::make_shared<trimly::Connect>(state);
    auto entry = std::make_shared<mailhost::COMAddInImpl>(trimly::kProgId, "Tern Hill Trimly");
    entry->connection = addin;
    host.app()->addins().push_back(entry);
    std::vector<platform::Variant> custom;
    addin->OnConnection(host.app(), trimly::host::ext_cm_Startup, entry, custom);
    host.switch_folder(host.folder("\\Inbox"));
    trimly::cbbTrimlyToolMenu_Click(state);
    auto form = trimly::LoadedCompressForm(state);
    ASSERT_TRUE(form);
    form->check("chkLog", false);
    ASSERT_TRUE(form->click("cmdOK"));
    host.quit();
}

std::map<std::string, std::string> zip_entries(const std::string& bytes) {
    std::map<std::string, std::string> out;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    zip_t* za = src ? zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
    if (!za) {
        if (src) zip_source_free(src);
        zip_error_fini(&error);
        return out;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st);
        std::string content(static_cast<size_t>(st.size), '\0');
        zip_file_t* f = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0);
        if (!f) continue;
        zip_fread(f, content.data(), content.size());
        zip_fclose(f);
        out[st.name] = content;
    }
    zip_close(za);
    zip_error_fini(&error);
    return out;
}

class KillTest : public FoldersTest {};

TEST_F(KillTest, EveryMessageEndsWholeHoweverOftenTheRunIsKilled) {
    auto inbox = folder("\\Inbox");
    std::map<std::string, std::string> originals;  // by subject
    std::map<std::string, std::vector<Attach>> attached;
    for (int i = 0; i < kMessages; ++i) {
        const std::string subject = "Message " + std::to_string(i);
        std::vector<Attach> a = {{"doc" + std::to_string(i) + ".txt", text_bytes(3000 + i, "d")}};
        if (i % 2) a.push_back({"sheet.csv", text_bytes(2000 + i, "s")});
        if (i % 3 == 0) a.push_back({"photo.zip", random_bytes(500, static_cast<unsigned>(i))});
        attached[subject] = a;
        put(inbox, message(subject, a));
    }
    originals = files(inbox);
    ASSERT_EQ(originals.size(), static_cast<size_t>(kMessages));
    stop();

    std::mt19937 random(20261215);
    std::uniform_int_distribution<int> pause_ms(30, 1500);
    int kills = 0;
    bool finished = false;
    for (int attempt = 0; attempt < 400 && !finished; ++attempt) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::setenv("TRIMLY_KILL_CHILD", "1", 1);
            ::execl("/proc/self/exe", "folders_test", "--gtest_filter=KillChild.*",
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(pause_ms(random));
        int status = 0;
        pid_t done = 0;
        while (std::chrono::steady_clock::now() < deadline &&
               (done = ::waitpid(child, &status, WNOHANG)) == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (done == child) {
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            finished = true;
            break;
        }
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        ++kills;
    }
    ASSERT_TRUE(finished) << "after " << kills << " kills";
    std::cout << "[ KILLS    ] " << kills << " kills before the run completed\n";
    RecordProperty("kills", kills);
    EXPECT_GE(kills, 3);

    start();
    auto after = files(folder("\\Inbox"));
    EXPECT_EQ(after.size(), originals.size());  // none lost, none doubled
    size_t list_count = folder("\\Inbox")->store()->list(*folder("\\Inbox")->node(), false).size();
    EXPECT_EQ(list_count, originals.size());
    int compressed = 0;
    for (const auto& [subject, bytes] : originals) {
        ASSERT_TRUE(after.count(subject)) << subject;
        if (after[subject] == bytes) continue;
        auto m = mailhost::parse_message(after[subject]);
        const auto& want = attached[subject];
        // The compressed form: kept .zip attachments, and one archive holding the rest.
        std::map<std::string, std::string> zipped;
        std::vector<std::string> kept;
        for (const auto& a : m.attachments) {
            if (a.file_name == "photo.zip") {
                kept.push_back(a.content());
                continue;
            }
            EXPECT_EQ(a.file_name, want[0].name.substr(0, want[0].name.size() - 4) + ".zip");
            zipped = zip_entries(a.content());
        }
        for (const auto& w : want) {
            if (w.name == "photo.zip") {
                ASSERT_EQ(kept.size(), 1u) << subject;
                EXPECT_EQ(kept[0], w.bytes) << subject;
            } else {
                EXPECT_EQ(zipped[w.name], w.bytes) << subject << " " << w.name;
            }
        }
        ++compressed;
    }
    EXPECT_EQ(compressed, kMessages);
}

}  // namespace
