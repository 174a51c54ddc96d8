// ZipFiles beside Info-ZIP's zip at the same level, on the same files in the same run:
// the mixed set of attachments, then one large attachment of the same content. Prints
// times, sizes and the ratios ours / theirs, the ratios last.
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

struct Figures {
    int level = 0;
    double ours = 1e9, theirs = 1e9, ours_cpu = 1e9, theirs_cpu = 1e9;
    std::uintmax_t our_size = 0, their_size = 0;
    bool tested = false;  // unzip -t and 7z t passed on our archive

    double time_ratio() const { return ours / theirs; }
    double size_ratio() const { return double(our_size) / double(their_size); }
};

// Both zip the same files at the same level, taking turns; best of the rounds.
bool compare(trimly::ZipJobState& state, const fs::path& dir, const std::vector<fs::path>& files,
             std::int16_t level, int rounds, Figures& out) {
    std::string list;
    for (const auto& f : files) list += (list.empty() ? "\"" : " \"") + f.string() + "\"";
    out = Figures{};
    out.level = level;
    const fs::path a = dir / "ours.zip", b = dir / "theirs.zip";
    for (int r = 0; r < rounds; ++r) {
        fs::remove(a);
        fs::remove(b);
        double c0 = cpu_seconds(RUSAGE_SELF);
        auto t0 = std::chrono::steady_clock::now();
        if (trimly::ZipFiles(state, a.string(), list, level) != 0) {
            std::fprintf(stderr, "ZipFiles failed\n");
            return false;
        }
        out.ours = std::min(out.ours, seconds_since(t0));
        out.ours_cpu = std::min(out.ours_cpu, cpu_seconds(RUSAGE_SELF) - c0);
        out.our_size = fs::file_size(a);

        std::vector<std::string> args = {"zip", "-q", "-j", "-" + std::to_string(level),
                                         b.string()};
        for (const auto& f : files) args.push_back(f.string());
        c0 = cpu_seconds(RUSAGE_CHILDREN);
        t0 = std::chrono::steady_clock::now();
        if (run_program(args) != 0) {
            std::fprintf(stderr, "zip failed\n");
            return false;
        }
        out.theirs = std::min(out.theirs, seconds_since(t0));
        out.theirs_cpu = std::min(out.theirs_cpu, cpu_seconds(RUSAGE_CHILDREN) - c0);
        out.their_size = fs::file_size(b);
    }
    // Untimed: the archive is one that other programs read as they read any.
    out.tested = run_program({"unzip", "-tqq", a.string()}) == 0 &&
                 run_program({"sh", "-c", "7z t \"$0\" >/dev/null", a.string()}) == 0;
    return true;
}

void print_table(const char* title, const std::vector<fs::path>& files,
                 const std::vector<Figures>& rows) {
    std::uintmax_t input = 0;
    for (const auto& f : files) input += fs::file_size(f);
    std::printf("%s: %zu files, %.1f MB\n", title, files.size(), input / 1048576.0);
    // Processor time beside the clock: on a machine other programs keep busy, the clock
    // shows little of what deflating on every core saves.
    std::printf("%-6s %10s %10s %12s %12s %8s %8s %10s %10s %s\n", "level", "ours s", "zip s",
                "ours bytes", "zip bytes", "time", "size", "ours cpu", "zip cpu", "tested");
    for (const auto& f : rows)
        std::printf("%-6d %10.3f %10.3f %12ju %12ju %8.3f %8.4f %10.3f %10.3f %s\n", f.level,
                    f.ours, f.theirs, f.our_size, f.their_size, f.time_ratio(), f.size_ratio(),
                    f.ours_cpu, f.theirs_cpu, f.tested ? "yes" : "FAILED");
}

}  // namespace

int main(int argc, char** argv) {
    size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 40;
    int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    char tmpl[] = "/tmp/trimly-zip-bench-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    fs::path dir = tmpl;
    fs::create_directories(dir / "in");
    fs::create_directories(dir / "one");
    // Settings and the log go into the bench folder, never the user's.
    setenv("TRIMLY_USER_HIVE", (dir / "user.reg").c_str(), 1);
    setenv("TRIMLY_MACHINE_HIVE", (dir / "machine.reg").c_str(), 1);
    setenv("TRIMLY_TEMP", (dir / "tmp").c_str(), 1);
    setenv("TRIMLY_EVENTLOG", "0", 1);

    const auto mixed = bench_support::make_files(dir / "in", megabytes);
    const std::vector<fs::path> one = {bench_support::make_one_file(dir / "one", megabytes)};
    std::printf("best of %d rounds, ours and Info-ZIP taking turns\n", rounds);

    trimly::ZipJobState state;
    std::vector<Figures> mixed_rows, one_rows;
    for (std::int16_t level : {1, 5, 9}) {
        Figures f;
        if (!compare(state, dir, mixed, level, rounds, f)) return 1;
        mixed_rows.push_back(f);
        if (!compare(state, dir, one, level, rounds, f)) return 1;
        one_rows.push_back(f);
    }
    print_table("mixed", mixed, mixed_rows);
    print_table("one file", one, one_rows);
    bool tested = true;
    for (const auto& f : mixed_rows) {
        std::printf("mixed / Info-ZIP: %.2f  (level %d, size %.4f)\n", f.time_ratio(), f.level,
                    f.size_ratio());
        tested = tested && f.tested;
    }
    for (const auto& f : one_rows) {
        std::printf("one file / Info-ZIP: %.2f  (level %d, size %.4f)\n", f.time_ratio(), f.level,
                    f.size_ratio());
        tested = tested && f.tested;
    }
    fs::remove_all(dir);
    return tested ? 0 : 1;
}
