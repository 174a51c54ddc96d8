// The host's start and quit (`trimly-host --profile P addins`) with the add-in registered
// against the same without it, in one run, alternating so both see the same machine.
// Whole processes, as a person starting the host waits for them.
//
//   startup_bench [ROUNDS]
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Run {
    double wall = 0;  // seconds
    double cpu = 0;   // processor seconds, user and system
};

// Runs argv with the given user hive, its output thrown away; false when it failed.
bool run(const std::vector<std::string>& argv, const fs::path& hive, Run& out) {
    ::setenv("TRIMLY_USER_HIVE", hive.c_str(), 1);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto start = Clock::now();
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid) return false;
    out.wall = std::chrono::duration<double>(Clock::now() - start).count();
    out.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
              static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    char tmpl[] = "/tmp/trimly-startup-bench-XXXXXX";
    if (!::mkdtemp(tmpl)) return 1;
    const fs::path dir = tmpl;
    // Everything the starts write stays in the bench's folder; the desktop's own
    // configuration and data folders are the machine's, as a person's start finds them.
    ::setenv("TRIMLY_MACHINE_HIVE", (dir / "machine.reg").c_str(), 1);
    ::setenv("TRIMLY_MACHINE_READONLY", "1", 1);
    ::setenv("TRIMLY_TEMP", (dir / "tmp").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    const fs::path with_addin = dir / "with.reg", without = dir / "without.reg";
    const std::string profile = (dir / "profile").string();
    const std::vector<std::string> host{TRIMLY_HOST_PROGRAM, "--profile", profile, "addins"};

    // Both hives know Quillmark and the self-extractor factory; only one lists the add-in.
    Run ignored;
    for (const fs::path& hive : {with_addin, without})
        if (!run({REGSVR_PROGRAM, QUILLMARK_LIBRARY, TRIMLY_SFX_LIBRARY}, hive, ignored))
            return std::cerr << "registering Quillmark and the factory failed\n", 1;
    if (!run({REGSVR_PROGRAM, TRIMLY_ADDIN_LIBRARY}, with_addin, ignored))
        return std::cerr << "registering the add-in failed\n", 1;
    // The first starts make the profile and the add-in's first-run settings.
    for (const fs::path& hive : {with_addin, without})
        if (!run(host, hive, ignored)) return std::cerr << "the host did not start\n", 1;

    std::vector<double> wall_with, wall_without, cpu_with, cpu_without;
    for (int i = 0; i < rounds; ++i) {
        Run a, b;
        if (!run(host, with_addin, a) || !run(host, without, b))
            return std::cerr << "a start failed\n", 1;
        wall_with.push_back(a.wall);
        cpu_with.push_back(a.cpu);
        wall_without.push_back(b.wall);
        cpu_without.push_back(b.cpu);
    }
    const double with_ms = median(wall_with) * 1e3, without_ms = median(wall_without) * 1e3;
    const double with_cpu = median(cpu_with) * 1e3, without_cpu = median(cpu_without) * 1e3;
    std::printf("trimly-host --profile P addins, median of %d starts each\n", rounds);
    std::printf("  without the add-in: %7.1f ms wall, %7.1f ms processor\n", without_ms,
                without_cpu);
    std::printf("  with the add-in:    %7.1f ms wall, %7.1f ms processor\n", with_ms, with_cpu);
    // On a machine that other work shares the wall clock also counts the waits for a
    // core; the processor time is the add-in's own.
    std::printf("  ratio %.2fx wall, %.2fx processor (goal <= 1.3x)\n", with_ms / without_ms,
                with_cpu / without_cpu);
    std::printf("  the add-in's connection: %.1f ms wall, %.1f ms processor (goal <= 10 ms)\n",
                with_ms - without_ms, with_cpu - without_cpu);
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
