// ZipFiles beside Info-ZIP's zip at the same level, on the same mixed files in the
// same run. Prints times, sizes and the ratios ours / theirs.
//
//   zip_bench [megabytes=40] [rounds=3]
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "addin/compression/zip_jobs.h"
#include "bench/support/mixed_files.h"
#include "bench/support/process_stats.h"
#include "platform/base/posix.h"

namespace fs = std::filesystem;

using bench_support::cpu_seconds;

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

int run_program(const std::vector<std::string>& args) {
    return platform::posix::spawn_wait(args).status;
}

}  // namespace

int main(int argc, char** argv) {
    size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 40;
    int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    char tmpl[] = "/tmp/trimly-zip-bench-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    fs::path dir = tmpl;
    fs::create_directories(dir / "in");
    // Settings and the log go into the bench folder, never the user's.
    setenv("TRIMLY_USER_HIVE", (dir / "user.reg").c_str(), 1);
    setenv("TRIMLY_MACHINE_HIVE", (dir / "machine.reg").c_str(), 1);
    setenv("TRIMLY_TEMP", (dir / "tmp").c_str(), 1);
    setenv("TRIMLY_EVENTLOG", "0", 1);

    auto files = bench_support::make_files(dir / "in", megabytes);
    std::uintmax_t input = 0;
    std::string list;
    for (const auto& f : files) {
        input += fs::file_size(f);
        list += (list.empty() ? "\"" : " \"") + f.string() + "\"";
    }
    std::printf("input: %zu files, %.1f MB; best of %d rounds\n", files.size(), input / 1048576.0,
                rounds);
    // Processor time beside the clock: on a machine other programs keep busy, the clock
    // shows little of what deflating on every core saves.
    std::printf("%-6s %10s %10s %12s %12s %8s %8s %10s %10s\n", "level", "ours s", "zip s",
                "ours bytes", "zip bytes", "time", "size", "ours cpu", "zip cpu");

    trimly::ZipJobState state;
    for (std::int16_t level : {1, 5, 9}) {
        double ours = 1e9, theirs = 1e9, ours_cpu = 1e9, theirs_cpu = 1e9;
        std::uintmax_t our_size = 0, their_size = 0;
        for (int r = 0; r < rounds; ++r) {
            fs::path a = dir / "ours.zip", b = dir / "theirs.zip";
            fs::remove(a);
            fs::remove(b);
            double c0 = cpu_seconds(RUSAGE_SELF);
            auto t0 = std::chrono::steady_clock::now();
            if (trimly::ZipFiles(state, a.string(), list, level) != 0) {
                std::fprintf(stderr, "ZipFiles failed\n");
                return 1;
            }
            ours = std::min(ours, seconds_since(t0));
            ours_cpu = std::min(ours_cpu, cpu_seconds(RUSAGE_SELF) - c0);
            our_size = fs::file_size(a);

            std::vector<std::string> args = {"zip", "-q", "-j", "-" + std::to_string(level),
                                             b.string()};
            for (const auto& f : files) args.push_back(f.string());
            c0 = cpu_seconds(RUSAGE_CHILDREN);
            t0 = std::chrono::steady_clock::now();
            if (run_program(args) != 0) {
                std::fprintf(stderr, "zip failed\n");
                return 1;
            }
            theirs = std::min(theirs, seconds_since(t0));
            theirs_cpu = std::min(theirs_cpu, cpu_seconds(RUSAGE_CHILDREN) - c0);
            their_size = fs::file_size(b);
        }
        std::printf("%-6d %10.3f %10.3f %12ju %12ju %8.3f %8.4f %10.3f %10.3f\n", level, ours,
                    theirs, our_size, their_size, ours / theirs,
                    double(our_size) / double(their_size), ours_cpu, theirs_cpu);
    }
    fs::remove_all(dir);
    return 0;
}
