// Sending one item with mixed attachments in combined mode, through the mail host with
// the add-in connected. Prints the time of the whole send-time compression beside the
// time of the zip job on the same files, and the memory the send took above the
// host's footprint before it.
//
//   send_bench [megabytes=40] [rounds=3]
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "addin/compression/zip_jobs.h"
#include "addin/lifecycle/connect.h"
#include "addin/core/entry_points.h"
#include "bench/support/mixed_files.h"
#include "host/driver.h"

namespace fs = std::filesystem;

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// VmRSS or VmHWM of this process in MB.
double status_mb(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::atof(line.c_str() + std::strlen(key)) / 1024.0;
    return 0;
}

// Starts counting the peak again from the present footprint.
void reset_peak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

}  // namespace

int main(int argc, char** argv) {
    size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 40;
    int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    char tmpl[] = "/tmp/trimly-send-bench-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    fs::path dir = tmpl;
    fs::create_directories(dir / "in");
    setenv("TRIMLY_USER_HIVE", (dir / "user.reg").c_str(), 1);
    setenv("TRIMLY_MACHINE_HIVE", (dir / "machine.reg").c_str(), 1);
    setenv("TRIMLY_TEMP", (dir / "tmp").c_str(), 1);
    setenv("TRIMLY_PROFILE", (dir / "profile").c_str(), 1);
    setenv("TRIMLY_EVENTLOG", "0", 1);
    auto files = bench_support::make_files(dir / "in", megabytes);
    std::uintmax_t input = 0;
    std::string list;
    for (const auto& f : files) {
        input += fs::file_size(f);
        // The zip job alone takes what the item's archive takes: excluded kinds stay out.
        if (f.extension() != ".exe") list += (list.empty() ? "\"" : " \"") + f.string() + "\"";
    }
    std::printf("input: %zu files, %.1f MB, combined mode, level 5; best of %d rounds\n",
                files.size(), input / 1048576.0, rounds);

    double item_best = 1e9, zip_best = 1e9, send_best = 1e9, peak_worst = 0, idle = 0;
    for (int r = 0; r < rounds; ++r) {
        fs::remove_all(dir / "profile");
        trimly::ModuleState state;
        mailhost::StartOptions o;
        o.profile = dir / "profile";
        o.load_addins = false;
        mailhost::Driver host(o);
        auto addin = std::make_shared<trimly::Connect>(state);
        auto entry = std::make_shared<mailhost::COMAddInImpl>(trimly::kProgId, "Tern Hill Trimly");
        entry->connection = addin;
        host.app()->addins().push_back(entry);
        std::vector<platform::Variant> custom;
        addin->OnConnection(host.app(), trimly::host::ext_cm_Startup, entry, custom);

        // The zip job alone on the same files.
        fs::path alone = dir / "alone.zip";
        fs::remove(alone);
        auto t0 = std::chrono::steady_clock::now();
        trimly::ZipFiles(state.zip, alone.string(), list, 5);
        zip_best = std::min(zip_best, seconds_since(t0));

        auto mail = host.new_mail("Bench", "bob@example.org");
        for (const auto& f : files) mail->Attachments()->Add(f.string());
        idle = status_mb("VmRSS:");
        reset_peak();
        t0 = std::chrono::steady_clock::now();
        trimly::TrimlyItem(state, mail);
        item_best = std::min(item_best, seconds_since(t0));
        // The archive comes first; excluded kinds (.exe) stay beside it.
        if (mail->Attachments()->Item(1)->FileName() != "document0.zip") {
            std::fprintf(stderr, "the item was not compressed\n");
            return 1;
        }
        t0 = std::chrono::steady_clock::now();
        host.send(mail);
        send_best = std::min(send_best, seconds_since(t0));
        peak_worst = std::max(peak_worst, status_mb("VmHWM:") - idle);
        host.quit();
    }
    std::printf("zip job alone:            %8.3f s\n", zip_best);
    std::printf("send-time compression:    %8.3f s  (beyond the zip job: %.3f s, %.1f %%)\n",
                item_best, item_best - zip_best, 100.0 * (item_best - zip_best) / zip_best);
    std::printf("host send afterwards:     %8.3f s\n", send_best);
    std::printf(
        "memory: %.1f MB before the send (attachments held by the host), peak %.1f MB "
        "above it\n",
        idle, peak_worst);
    fs::remove_all(dir);
    return 0;
}
