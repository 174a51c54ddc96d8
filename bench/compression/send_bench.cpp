// Sending one item with mixed attachments in combined mode, through the mail host with
// the add-in connected, as a user sends it: the add-in zips the attachments in the
// item's ItemSend, then the host files the message in Sent Items and hands it to a
// sendmail program (one that reads it all and drops it). Prints, as medians of the
// rounds:
//   - the send beside the zip job alone on the same files (`ZipFiles`, same level, same
//     process): the time beyond the zip job, split into the add-in's part and the
//     host's filing and hand-over;
//   - the peak memory of the send above the host's footprint just before it (VmHWM
//     after clear_refs), with the add-in connected and the attachments on the item;
//   - the same peak for the host alone sending one attachment of the whole size.
//
//   send_bench [megabytes=40] [rounds=3]
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "addin/compression/zip_jobs.h"
#include "addin/core/entry_points.h"
#include "addin/lifecycle/connect.h"
#include "bench/support/mixed_files.h"
#include "bench/support/process_stats.h"
#include "host/driver.h"
#include "platform/base/posix.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using bench_support::reset_peak;
using bench_support::status_mb;

namespace {

double seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// Processor time of this process's threads and of its ended children (the sendmail
// program).
double cpu_seconds() {
    return bench_support::cpu_seconds(RUSAGE_SELF) + bench_support::cpu_seconds(RUSAGE_CHILDREN);
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Notes when the add-in's ItemSend handler has returned: advised after the add-in, it
// hears ItemSend after it.
struct AfterAddin : trimly::host::ApplicationEvents {
    Clock::time_point at;
    void ItemSend(const std::shared_ptr<trimly::host::Item>&, bool&) override { at = Clock::now(); }
};

std::uintmax_t sent_items_bytes(mailhost::Driver& host) {
    auto& store = host.profile().default_store();
    std::uintmax_t bytes = 0;
    for (const auto& file :
         store.list(*store.default_folder(trimly::host::olFolderSentMail), false))
        bytes += fs::file_size(file.path);
    return bytes;
}

mailhost::StartOptions options(const fs::path& dir) {
    fs::remove_all(dir / "profile");
    mailhost::StartOptions o;
    o.profile = dir / "profile";
    o.load_addins = false;
    return o;
}

void write_sendmail_setting(const fs::path& dir) {
    mailhost::Profile p(dir / "profile");
    p.set_setting("sendmail", (dir / "sendmail").string());
    p.set_setting("user-address", "me@example.org");
}

std::vector<fs::path> read_list(const fs::path& file) {
    std::vector<fs::path> out;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) out.emplace_back(line);
    return out;
}

// A round with the add-in: the send, then the zip job alone. Prints "zip add-in host
// peak idle filed-bytes zip-code".
int round_with_addin(const fs::path& dir) {
    const auto files = read_list(dir / "attachments.list");
    std::string zip_list;
    for (const auto& f : files)
        // The zip job alone takes what the item's archive takes: excluded kinds stay out.
        if (f.extension() != ".exe")
            zip_list += (zip_list.empty() ? "\"" : " \"") + f.string() + "\"";
    auto o = options(dir);
    write_sendmail_setting(dir);
    trimly::ModuleState state;
    mailhost::Driver host(o);
    auto addin = std::make_shared<trimly::Connect>(state);
    host.connect_addin(addin, trimly::kProgId, "Tern Hill Trimly");
    AfterAddin after;
    auto connection = host.app()->advise(&after);

    auto mail = host.new_mail("Bench", "bob@example.org");
    for (const auto& f : files) mail->Attachments()->Add(f.string());
    const double idle = reset_peak();
    const double c0 = cpu_seconds();
    const auto t0 = Clock::now();
    host.send(mail);
    const auto t2 = Clock::now();
    const double send_cpu = cpu_seconds() - c0;
    const double peak = status_mb("VmHWM:") - idle;
    const std::uintmax_t filed = sent_items_bytes(host);

    // The zip job alone on the same files, after the send so that it does not count in
    // the host's footprint.
    const fs::path alone = dir / "alone.zip";
    fs::remove(alone);
    const double zc0 = cpu_seconds();
    const auto z0 = Clock::now();
    const auto code = trimly::ZipFiles(state.zip, alone.string(), zip_list, 5);
    const double zip = seconds(z0, Clock::now());
    const double zip_cpu = cpu_seconds() - zc0;
    fs::remove(alone);
    host.quit();
    std::printf("%f %f %f %f %f %ju %d %f %f\n", zip, seconds(t0, after.at), seconds(after.at, t2),
                peak, idle, filed, static_cast<int>(code), send_cpu, zip_cpu);
    return 0;
}

// The host alone (no add-in) sending one attachment: prints its peak above idle.
int round_host_alone(const fs::path& dir) {
    auto o = options(dir);
    write_sendmail_setting(dir);
    mailhost::Driver host(o);
    auto mail = host.new_mail("Bench", "bob@example.org");
    mail->Attachments()->Add((dir / "one.bin").string());
    const double idle = reset_peak();
    host.send(mail);
    std::printf("%f %f\n", status_mb("VmHWM:") - idle, idle);
    host.quit();
    return 0;
}

// Each round runs in a process of its own, so that no round starts with memory an
// earlier one left behind.
std::string run_round(const char* kind, const fs::path& dir) {
    std::string out;
    const auto run = platform::posix::spawn_wait({"/proc/self/exe", "--round", kind, dir.string()},
                                                 nullptr, &out);
    if (!run.ok()) {
        std::fprintf(stderr, "the %s round failed\n", kind);
        std::exit(1);
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--round")
        return std::string(argv[2]) == "addin" ? round_with_addin(argv[3])
                                               : round_host_alone(argv[3]);
    const size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 40;
    const int rounds = std::max(1, argc > 2 ? std::atoi(argv[2]) : 3);
    char tmpl[] = "/tmp/trimly-send-bench-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const fs::path dir = tmpl;
    fs::create_directories(dir / "in");
    setenv("TRIMLY_USER_HIVE", (dir / "user.reg").c_str(), 1);
    setenv("TRIMLY_MACHINE_HIVE", (dir / "machine.reg").c_str(), 1);
    setenv("TRIMLY_TEMP", (dir / "tmp").c_str(), 1);
    setenv("TRIMLY_PROFILE", (dir / "profile").c_str(), 1);
    setenv("TRIMLY_EVENTLOG", "0", 1);
    // The mail program reads the whole message, as one that sends it would.
    std::ofstream(dir / "sendmail") << "#!/bin/sh\nexec cat >/dev/null\n";
    fs::permissions(dir / "sendmail", fs::perms::owner_all);

    std::uintmax_t input = 0;
    {
        const auto files = bench_support::make_files(dir / "in", megabytes);
        std::ofstream list(dir / "attachments.list");
        // One attachment as large as all of them, for the host alone.
        std::ofstream one(dir / "one.bin", std::ios::binary);
        for (const auto& f : files) {
            input += fs::file_size(f);
            list << f.string() << "\n";
            one << std::ifstream(f, std::ios::binary).rdbuf();
        }
        std::printf("input: %zu files, %.1f MB, combined mode, level 5; medians of %d rounds\n",
                    files.size(), static_cast<double>(input) / 1048576.0, rounds);
    }

    std::vector<double> zip, addin, host, total, beyond, beyond_cpu, zip_cpu, peak, idle, alone,
        alone_idle;
    std::uintmax_t filed = 0;
    for (int r = 0; r < rounds; ++r) {
        double z, a, h, p, i;
        int code = -1;
        double sc, zc;
        if (std::sscanf(run_round("addin", dir).c_str(), "%lf %lf %lf %lf %lf %ju %d %lf %lf", &z,
                        &a, &h, &p, &i, &filed, &code, &sc, &zc) != 9 ||
            code != 0 || filed == 0 || filed >= input) {
            // Base64 makes a third more of what it carries: a message smaller than the
            // input carried the archive in place of the attachments.
            std::fprintf(stderr, "the item was not compressed (%ju bytes filed)\n", filed);
            return 1;
        }
        zip.push_back(z);
        addin.push_back(a);
        host.push_back(h);
        total.push_back(a + h);
        beyond.push_back(a + h - z);
        beyond_cpu.push_back(sc - zc);
        zip_cpu.push_back(zc);
        peak.push_back(p);
        idle.push_back(i);
        std::printf(
            "  round %d: zip %.3f s, add-in %.3f s, host %.3f s, peak %.1f MB above %.1f MB; "
            "CPU: zip %.3f s, send %.3f s\n",
            r + 1, z, a, h, p, i, zc, sc);
        if (std::sscanf(run_round("alone", dir).c_str(), "%lf %lf", &p, &i) != 2) return 1;
        alone.push_back(p);
        alone_idle.push_back(i);
    }

    const double z = median(zip), t = median(total), a = median(addin);
    std::printf("zip job alone:                %8.3f s\n", z);
    std::printf("send (ItemSend to hand-over): %8.3f s\n", t);
    std::printf("  add-in (ItemSend):          %8.3f s\n", a);
    std::printf("  host (Sent Items, sendmail):%8.3f s  (message %.1f MB)\n", median(host),
                static_cast<double>(filed) / 1048576.0);
    std::printf("beyond the zip job:           %8.3f s = %.1f %% of it (goal <= 10 %%)\n",
                median(beyond), 100.0 * median(beyond) / z);
    std::printf("  of it the add-in's:         %8.3f s = %.1f %%\n", a - z, 100.0 * (a - z) / z);
    std::printf("CPU beyond the zip job's:     %8.3f s (zip job %.3f s on its cores)\n",
                median(beyond_cpu), median(zip_cpu));
    std::printf("peak above the idle host (%.1f MB): %.1f MB (goal <= 64 MB)\n", median(idle),
                median(peak));
    std::printf("host alone, one %.1f MB attachment: peak %.1f MB above idle (%.1f MB)\n",
                static_cast<double>(input) / 1048576.0, median(alone), median(alone_idle));
    fs::remove_all(dir);
    return 0;
}
