// trimly-demo [FOLDER]: runs the add-in's start-up settings work in a demo folder
// (default ./build/demo) and shows what it wrote, read back from the hive files.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "addin/compression/file_names.h"
#include "addin/core/machine_settings.h"
#include "addin/core/settings.h"
#include "addin/diagnostics/error_log.h"
#include "platform/registry/registry.h"

namespace fs = std::filesystem;
using namespace trimly;

namespace {

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void section(const std::string& title) { std::cout << "\n== " << title << " ==\n"; }

}  // namespace

int main(int argc, char** argv) {
    fs::path dir = fs::absolute(argc > 1 ? argv[1] : "build/demo");
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::create_directories(dir);
    // Everything the demo writes stays in its folder.
    ::setenv("TRIMLY_USER_HIVE", (dir / "user.reg").c_str(), 1);
    ::setenv("TRIMLY_MACHINE_HIVE", (dir / "machine.reg").c_str(), 1);
    ::setenv("TRIMLY_TEMP", (dir / "tmp").c_str(), 1);
    ::setenv("TRIMLY_EVENTLOG", "0", 1);

    std::cout << "Trimly demo in " << dir << "\n";
    section("The administrator's machine-wide values");
    WriteSetting(HKEY_LOCAL_MACHINE, kAddinKey, "TaskItems", 0, REG_DWORD);
    WriteSetting(HKEY_LOCAL_MACHINE, kAddinKey, "Exclude", ".mp3:.avi", REG_SZ);
    WriteSetting(HKEY_LOCAL_MACHINE, kAddinKey, "NoManageAttachments", 1, REG_DWORD);
    std::cout << slurp(dir / "machine.reg");

    ModuleState state;
    for (int run = 1; run <= 2; ++run) {
        CopyMachineSettingsBeforeLevel1(state);
        CopyMachineSettingsAfterLevel1(state);
        ApplyFirstRunAndDefaults(state, ".exe:.bat:.vbs", nullptr);
    }
    section("The user's settings after two start-ups");
    std::cout << slurp(dir / "user.reg");

    section("Read back through the settings store");
    for (const char* name : {"FirstRun", "MailItems", "TaskItems", "Combine", "Exclude", "Warn",
                             "Block", "Missing"}) {
        Variant v = ReadUserSetting(name);
        std::cout << "  " << name << " = "
                  << (v.is_empty()  ? std::string("(empty)")
                      : v.text_if() ? "\"" + v.as_text() + "\""
                                    : v.as_text())
                  << "\n";
    }
    std::cout << "  administrator hides Manage: " << (state.blnNoManage ? "yes" : "no") << "\n";

    section("The error log");
    LogError("Demo Error#: 0 Description: the demo ran", kEventInformation);
    std::cout << slurp(TempFolderPath() + "Ziptemp/trimly.log");
    return 0;
}
