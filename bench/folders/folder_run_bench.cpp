// A folder run over the host benchmark's folder of 10,000 messages, through the mail
// host with the add-in connected and the Manage dialog's OK. Prints the run's time
// beside the time of its zip jobs alone (the same documents zipped at the same level,
// in the same process right after the run) and the peak memory of the run above the
// host's idle footprint.
//
//   folder_run_bench [messages=10000] [folder for the profile, default a new one in /tmp]
//   folder_run_bench --make MESSAGES DIR   only makes the folder in DIR (kept)
//   folder_run_bench --run DIR             only runs over it, then measures the limit
//   folder_run_bench --run-alone DIR       only runs over it (for a profiler)
//
// The folder is made in this process; the run happens in a fresh one (the program
// started again with --run), so that the idle footprint is the host's alone.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "addin/compression/zip_jobs.h"
#include "addin/core/settings.h"
#include "addin/folders/frm_compress.h"
#include "addin/folders/manage_command.h"
#include "addin/lifecycle/connect.h"
#include "addin/lifecycle/trimly.h"
#include "bench/support/mail_folder.h"
#include "bench/support/process_stats.h"
#include "host/cli/driver.h"
#include "host/model/object_model.h"
#include "platform/base/posix.h"
#include "platform/base/time_zone.h"
#include "platform/forms/scripted_renderer.h"
#include "platform/system/system.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using bench_support::cpu_seconds;
using bench_support::reset_peak;
using bench_support::status_mb;

namespace {

double seconds_since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

void use_folder(const fs::path& dir) {
    ::setenv("TRIMLY_USER_HIVE", (dir / "user.reg").c_str(), 1);
    ::setenv("TRIMLY_MACHINE_HIVE", (dir / "machine.reg").c_str(), 1);
    ::setenv("TRIMLY_TEMP", (dir / "tmp").c_str(), 1);
    ::setenv("TRIMLY_PROFILE", (dir / "profile").c_str(), 1);
    ::setenv("TRIMLY_EVENTLOG", "0", 1);
}

// The folder, and a copy of each message's documents as the run will zip them.
int make_folder(const fs::path& dir, int count) {
    mailhost::Profile profile(dir / "profile");
    auto& store = profile.default_store();
    auto& inbox = *store.default_folder(6);
    auto t = Clock::now();
    const auto fill = bench_support::fill_folder(store, inbox, count);
    std::cout << "folder: " << fill.messages << " messages, " << fill.with_documents
              << " with two documents to zip, largest message " << fill.largest_message / 1024
              << " KB; written in " << seconds_since(t) << " s\n";
    std::ofstream(dir / "largest") << fill.largest_message;
    int job = 0;
    for (const auto& file : store.list(inbox, false)) {
        const auto m = mailhost::parse_message(mailhost::read_all(file.path));
        if (m.attachments.size() < 2) continue;
        const fs::path jobdir = dir / "jobs" / std::to_string(job++);
        fs::create_directories(jobdir);
        for (const auto& a : m.attachments)
            std::ofstream(jobdir / a.file_name, std::ios::binary) << a.content();
    }
    return job;
}

struct Floor {
    double read = 0, replace = 0, cpu = 0;
};

// What a run over the folder cannot do without, whatever its code: reading each message
// to learn what it holds, and putting each changed one back whole (a new file flushed,
// renamed over the old, the folder flushed), here with the bytes it has now.
Floor least_any_run_does(mailhost::Driver& host) {
    auto& store = host.profile().default_store();
    // The changed messages, held beforehand: a run makes them in memory.
    std::vector<std::pair<fs::path, std::string>> changed;
    for (const auto& file : store.list(*store.default_folder(6), false)) {
        std::string bytes;
        if (platform::posix::read_file(file.path, bytes) == 0 &&
            bytes.find("report.zip") != std::string::npos)
            changed.emplace_back(file.path, std::move(bytes));
    }
    Floor f;
    const double cpu = cpu_seconds();
    auto t = Clock::now();
    std::uintmax_t total = 0;
    for (const auto& file : store.list(*store.default_folder(6), false)) {
        std::string bytes;
        if (platform::posix::read_file(file.path, bytes) == 0) total += bytes.size();
    }
    f.read = seconds_since(t);
    t = Clock::now();
    for (const auto& [path, bytes] : changed)
        if (platform::posix::durable_write(path, bytes))
            std::cerr << "folder_run_bench: cannot replace " << path << "\n";
    f.replace = seconds_since(t);
    f.cpu = cpu_seconds() - cpu;
    if (total == 0) std::cerr << "folder_run_bench: nothing read\n";
    return f;
}

// The deflating any run needs: the same documents' bytes, read beforehand, deflated raw
// with zlib at the run's level, the files shared out between both cores.
struct Deflated {
    double seconds = 0;
    std::uintmax_t in = 0, out = 0;
};

Deflated deflate_on_both_cores(const fs::path& jobs, int level) {
    std::vector<std::string> files;
    for (const auto& job : fs::directory_iterator(jobs))
        for (const char* name : {"report.txt", "figures.csv"}) {
            std::string bytes;
            if (platform::posix::read_file(job.path() / name, bytes) == 0)
                files.push_back(std::move(bytes));
        }
    std::atomic<size_t> next{0};
    std::atomic<std::uintmax_t> out{0};
    std::atomic<bool> failed{false};
    auto worker = [&] {
        z_stream z{};
        if (deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
            failed = true;
            return;
        }
        std::vector<unsigned char> buffer;
        for (size_t i; (i = next++) < files.size();) {
            deflateReset(&z);
            buffer.resize(deflateBound(&z, files[i].size()));
            z.next_in = reinterpret_cast<Bytef*>(files[i].data());
            z.avail_in = static_cast<uInt>(files[i].size());
            z.next_out = buffer.data();
            z.avail_out = static_cast<uInt>(buffer.size());
            if (deflate(&z, Z_FINISH) != Z_STREAM_END) failed = true;
            out += z.total_out;
        }
        deflateEnd(&z);
    };
    Deflated d;
    for (const auto& f : files) d.in += f.size();
    const auto t = Clock::now();
    std::thread other(worker);
    worker();
    other.join();
    d.seconds = seconds_since(t);
    d.out = out;
    if (failed) std::cerr << "folder_run_bench: zlib failed\n";
    return d;
}

int run(const fs::path& dir, bool alone) {
    platform::read_time_zone_once();  // as trimly-host does at its start
    trimly::ModuleState state;
    platform::forms::ScriptedLoop loop;
    state.forms_renderer = std::make_shared<platform::forms::ScriptedRenderer>(
        std::vector<platform::forms::ScriptedRenderer::Step>{}, &loop);
    mailhost::StartOptions options;
    options.ui.message_box = std::make_shared<platform::system::ScriptedMessageBox>(
        std::vector<int>{platform::system::vbYes});
    options.load_addins = false;
    mailhost::Driver host(options);
    auto addin = std::make_shared<trimly::Connect>(state);
    host.connect_addin(addin, trimly::kProgId, "Tern Hill Trimly");
    host.switch_folder(host.folder("\\Inbox"));

    const double idle = status_mb("VmRSS:");
    reset_peak();
    auto t = Clock::now();
    double cpu = cpu_seconds();
    // The run is this thread's: its own processor time is the run's critical path,
    // which other work on the machine lengthens less than the clock.
    const double own_cpu = cpu_seconds(RUSAGE_THREAD);
    trimly::cbbTrimlyToolMenu_Click(state);
    auto form = trimly::LoadedCompressForm(state);
    if (!form) {
        std::cerr << "folder_run_bench: the Manage dialog did not open\n";
        return 1;
    }
    if (!form->click("cmdOK")) {
        std::cerr << "folder_run_bench: OK was not taken\n";
        return 1;
    }
    const double run_time = seconds_since(t);
    const double run_cpu = cpu_seconds() - cpu;
    const double run_own_cpu = cpu_seconds(RUSAGE_THREAD) - own_cpu;
    const double peak = status_mb("VmHWM:");
    if (alone) {
        std::printf("run: %.2f s, processor %.2f s, of it the run's thread %.2f s\n", run_time,
                    run_cpu, run_own_cpu);
        host.quit();
        return 0;
    }

    int zipped = 0;
    for (const auto& item : host.items(host.default_folder(6)))
        for (const auto& a : item->data().attachments)
            if (a.file_name == "report.zip") ++zipped;

    // The same zip jobs alone: the documents the run copied out, at the run's level.
    trimly::ZipJobState zip;
    zip.blnFolderRun = true;
    const auto level = trimly::CompressionLevel(trimly::ReadUserSetting("Level"));
    const fs::path archives = dir / "archives";
    fs::create_directories(archives);
    int jobs = 0;
    t = Clock::now();
    cpu = cpu_seconds();
    for (const auto& job : fs::directory_iterator(dir / "jobs")) {
        const std::string list = "\"" + (job.path() / "report.txt").string() + "\" \"" +
                                 (job.path() / "figures.csv").string() + "\"";
        const fs::path archive = archives / (job.path().filename().string() + ".zip");
        if (trimly::ZipFiles(zip, archive.string(), list, level) != 0) {
            std::cerr << "folder_run_bench: zip job failed for " << job.path() << "\n";
            return 1;
        }
        ++jobs;
    }
    const double zip_time = seconds_since(t);
    const double zip_cpu = cpu_seconds() - cpu;
    const Floor floor = least_any_run_does(host);
    const Deflated deflated = deflate_on_both_cores(dir / "jobs", level);
    host.quit();

    double largest = 0;
    std::ifstream(dir / "largest") >> largest;
    largest /= 1024.0 * 1024.0;
    const double beyond = run_time - zip_time;
    std::printf("run: %.2f s for %d archives made (%d zip jobs alone: %.2f s)\n", run_time, zipped,
                jobs, zip_time);
    std::printf("time beyond the zip jobs: %.2f s = %.0f %% of the zip time (goal <= 10 %%)\n",
                beyond, 100.0 * beyond / zip_time);
    std::printf("processor time: run %.2f s, zip jobs alone %.2f s, beyond %.2f s = %.0f %%\n",
                run_cpu, zip_cpu, run_cpu - zip_cpu, 100.0 * (run_cpu - zip_cpu) / zip_cpu);
    std::printf(
        "the least any run does here, with no parsing and no zipping: read every message whole "
        "%.2f s, replace each changed one by a whole file renamed over it %.2f s; together "
        "%.0f %% of the zip time (processor %.0f %%)\n",
        floor.read, floor.replace, 100.0 * (floor.read + floor.replace) / zip_time,
        100.0 * floor.cpu / zip_cpu);
    std::printf(
        "peak memory: %.1f MB above the idle host's %.1f MB (goal <= 64 MB + largest "
        "message %.2f MB)\n",
        peak - idle, idle, largest);
    // The limit: reading, replacing and deflating, each at its least.
    const double limit = floor.read + floor.replace + deflated.seconds;
    std::printf(
        "limit: read %.2f s + replace %.2f s + zlib level %d on both cores %.2f s (%.1f MB to "
        "%.1f MB) = %.2f s\n",
        floor.read, floor.replace, static_cast<int>(level), deflated.seconds, deflated.in / 1e6,
        deflated.out / 1e6, limit);
    std::printf("folder run / limit: %.2f\n", run_time / limit);
    return zipped == jobs ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && (std::string(argv[1]) == "--run" || std::string(argv[1]) == "--run-alone")) {
        use_folder(argv[2]);
        return run(argv[2], std::string(argv[1]) == "--run-alone");
    }
    if (argc == 4 && std::string(argv[1]) == "--make") {
        fs::create_directories(argv[3]);
        use_folder(argv[3]);
        make_folder(argv[3], std::atoi(argv[2]));
        return 0;
    }
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    fs::path dir;
    if (argc > 2) {
        dir = fs::path(argv[2]) / "trimly-folder-run-bench";
        fs::remove_all(dir);
        fs::create_directories(dir);
    } else {
        char tmpl[] = "/tmp/trimly-folder-run-bench-XXXXXX";
        if (!::mkdtemp(tmpl)) return 1;
        dir = tmpl;
    }
    // Made in memory and copied, then written out once: made in place on a disk, each
    // message's own flushes took minutes, and their dirty pages went to the run's flushes.
    const fs::path staging =
        fs::path("/dev/shm") / ("trimly-folder-run-make-" + std::to_string(::getpid()));
    std::error_code ec;
    if (dir.string().starts_with("/dev/shm") || !fs::create_directories(staging, ec)) {
        use_folder(dir);
        make_folder(dir, count);
    } else {
        use_folder(staging);
        make_folder(staging, count);
        fs::copy(staging, dir, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        fs::remove_all(staging);
        ::sync();
        use_folder(dir);
    }
    std::cout << "running the folder run in a new process...\n" << std::flush;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execl("/proc/self/exe", argv[0], "--run", dir.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    fs::remove_all(dir);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
