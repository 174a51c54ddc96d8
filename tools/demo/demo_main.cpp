// trimly-demo [FOLDER]: installs Trimly and Quillmark into a demo folder (default
// ./build/demo), makes a demo mailbox, starts the mail host, which loads the add-in,
// and shows what the add-in did: its connection, its settings, the .zip association,
// the environment report and its log.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "addin/compression/file_names.h"
#include "addin/core/connect.h"
#include "addin/core/settings.h"
#include "host/driver.h"
#include "platform/com/com.h"

namespace fs = std::filesystem;
using namespace trimly;

namespace {

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void section(const std::string& title) {
    std::cout << "\n== " << title << " ==\n";
}

std::string shown(const Variant& v) {
    if (v.is_empty()) return "(empty)";
    return v.text_if() ? "\"" + v.as_text() + "\"" : v.as_text();
}

void run(const fs::path& dir) {
    std::cout << "Trimly demo in " << dir << "\n";
    section("Installing");
    for (const char* library : {QUILLMARK_LIBRARY, TRIMLY_ADDIN_LIBRARY}) {
        platform::com::register_server(library);
        std::cout << "registered " << fs::path(library).filename().string() << "\n";
    }
    // The administrator's machine-wide choices.
    WriteSetting(HKEY_LOCAL_MACHINE, kAddinKey, "TaskItems", 0, REG_DWORD);
    WriteSetting(HKEY_LOCAL_MACHINE, kAddinKey, "Exclude", ".mp3:.avi", REG_SZ);
    std::cout << "administrator: TaskItems = 0, Exclude = \".mp3:.avi\"\n";

    section("The demo mailbox");
    mailhost::make_demo_profile(dir / "profile");
    mailhost::StartOptions options;
    options.profile = dir / "profile";
    mailhost::Driver host(options);
    auto addins = host.app()->COMAddIns();
    for (long i = 1; i <= addins->Count(); ++i) {
        auto a = addins->Item(i);
        std::cout << "add-in " << a->ProgId() << " (" << a->Description()
                  << "): " << (a->Connect() ? "connected" : "not connected") << "\n";
    }
    auto inbox = host.default_folder(6);
    for (auto& item : host.items(inbox))
        std::cout << "  Inbox: " << item->Subject()
                  << " (attachments: " << item->Attachments()->Count() << ")\n";

    section("What the add-in wrote at its first start");
    for (const char* name : {"FirstRun", "Version", "MailItems", "TaskItems", "OnOffState",
                             "Combine", "Exclude", "Warn", "Block"})
        std::cout << "  " << name << " = " << shown(ReadUserSetting(name)) << "\n";
    std::cout << "  .zip opens with: "
              << ReadSetting(HKEY_CLASSES_ROOT, "Trimly\\shell\\open\\command", "").as_text()
              << "\n";

    section("Environment report");
    // A second object of the running add-in answers for it.
    std::string report = platform::com::create<ITrimlyAddin>(kProgId)->GetOutlookInfo();
    for (char& c : report)
        if (c == '\r') c = ' ';
    std::cout << report;

    host.quit();
    section("The add-in's log");
    std::cout << slurp(TempFolderPath() + "Ziptemp/trimly.log");
    section("Files");
    std::cout << "  user settings:  " << dir / "user.reg"
              << "\n"
              << "  machine values: " << dir / "machine.reg"
              << "\n"
              << "  mailbox:        " << dir / "profile"
              << "\n";
}

}  // namespace

int main(int argc, char** argv) {
    fs::path dir = fs::absolute(argc > 1 ? argv[1] : "build/demo");
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::create_directories(dir);
    // Everything the demo writes stays in its folder; events go to the system log
    // when it runs (journal or syslog).
    ::setenv("TRIMLY_USER_HIVE", (dir / "user.reg").c_str(), 1);
    ::setenv("TRIMLY_MACHINE_HIVE", (dir / "machine.reg").c_str(), 1);
    ::setenv("TRIMLY_TEMP", (dir / "tmp").c_str(), 1);
    ::setenv("TRIMLY_PROFILE", (dir / "profile").c_str(), 1);
    try {
        run(dir);
    } catch (const platform::HostError& e) {
        std::cerr << "trimly-demo: " << e.description << "\n";
        return 1;
    }
    return 0;
}
