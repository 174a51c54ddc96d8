// What a deep key costs a hive: the time to read and to write back a hive holding one
// key path of N levels (up to the registry's limit) and a few hundred ordinary keys,
// through the registry's own calls. The cost per level should stay flat as N grows.
//
//   deep_key_bench [rounds=20]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/registry/registry.h"

namespace fs = std::filesystem;
using namespace platform::registry;

namespace {

std::string hive_text(int levels) {
    std::string text = "Windows Registry Editor Version 5.00\n";
    for (int i = 0; i < 300; ++i)
        text += "\n[HKEY_CURRENT_USER\\Software\\Bench\\Key" + std::to_string(i) + "]\n\"v\"=\"" +
                std::to_string(i) + "\"\n";
    std::string path = "Software\\Deep";
    for (int i = 1; i < levels - 1; ++i) path += "\\level" + std::to_string(i);
    text += "\n[HKEY_CURRENT_USER\\" + path + "]\n\"v\"=\"deep\"\n";
    return text;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 20;
    const fs::path dir = fs::temp_directory_path() / ("deep_key_bench." + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path hive = dir / "user.reg";
    setenv("TRIMLY_USER_HIVE", hive.c_str(), 1);
    std::printf("%8s %12s %12s %16s\n", "levels", "read ms", "write ms", "write us/level");
    for (int levels : {64, 128, 256, 512}) {
        double read_s = 0, write_s = 0;
        for (int r = 0; r < rounds; ++r) {
            // A fresh file each round, so every read parses it.
            std::ofstream(hive) << hive_text(levels) << "; round " << r << "\n";
            auto t0 = std::chrono::steady_clock::now();
            Key k;
            if (RegOpenKey(HKEY_CURRENT_USER, "Software\\Bench\\Key1", k) != ERROR_SUCCESS) {
                std::fprintf(stderr, "cannot read the hive: %s\n",
                             hive_error(HKEY_CURRENT_USER).c_str());
                return 1;
            }
            read_s += seconds_since(t0);
            t0 = std::chrono::steady_clock::now();
            if (write_string(k, "w", std::to_string(r)) != ERROR_SUCCESS) return 1;
            write_s += seconds_since(t0);
        }
        std::printf("%8d %12.3f %12.3f %16.3f\n", levels, read_s * 1000 / rounds,
                    write_s * 1000 / rounds, write_s * 1e6 / rounds / levels);
    }
    fs::remove_all(dir);
    return 0;
}
