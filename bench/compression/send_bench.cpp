// Sending one item with mixed attachments in combined mode, through the mail host with
// the add-in connected, as a user sends it: the add-in zips the attachments in the
// item's ItemSend, then the host files the message in Sent Items and hands it to a
// sendmail program (one that reads it all and drops it). Prints, as medians of the
// rounds:
//   - the send beside the zip job alone on the same files (`ZipFiles`, same level, same
//     process, right after the send): the add-in's time beyond the zip job, and the
//     host's filing and hand-over beside the same for the item sent without the add-in.
//     Timed in a process that has zipped once before (a mail client's state after its
//     first send), so that neither the send's zip job nor the one alone pays for the
//     first start of the engine's threads; the first send of a new process is shown too;
//   - the peak memory of that first send above the host's footprint just before it
//     (VmHWM after clear_refs), with the add-in connected and the attachments on the item;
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
#include "addin/lifecycle/connect.h"
#include "bench/support/mixed_files.h"
#include "bench/support/process_stats.h"
#include "host/cli/driver.h"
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
    double cpu = 0;
    void ItemSend(const std::shared_ptr<trimly::host::Item>&, bool&) override {
        at = Clock::now();
        cpu = cpu_seconds();
    }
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

// A round with the add-in: the send, then the zip job alone; with `warm`, a zip job of
// the same files runs first, untimed. Prints "zip add-in host peak idle filed-bytes
// zip-code send-cpu zip-cpu add-in-cpu".
int round_with_addin(const fs::path& dir, bool warm) {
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
    if (warm) {
        trimly::ZipFiles(state.zip, (dir / "warm-up.zip").string(), zip_list, 5);
        fs::remove(dir / "warm-up.zip");
    }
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
    std::printf("%f %f %f %f %f %ju %d %f %f %f\n", zip, seconds(t0, after.at),
                seconds(after.at, t2), peak, idle, filed, static_cast<int>(code), send_cpu, zip_cpu,
                after.cpu - c0);
    return 0;
}

// The host alone (no add-in) sending one attachment: prints its peak above idle. Then
// the item of the add-in's rounds sent without it: prints its time and filed bytes.
int round_host_alone(const fs::path& dir) {
    auto o = options(dir);
    write_sendmail_setting(dir);
    mailhost::Driver host(o);
    auto mail = host.new_mail("Bench", "bob@example.org");
    mail->Attachments()->Add((dir / "one.bin").string());
    const double idle = reset_peak();
    host.send(mail);
    const double peak = status_mb("VmHWM:") - idle;
    auto same = host.new_mail("Bench", "bob@example.org");
    for (const auto& f : read_list(dir / "attachments.list")) same->Attachments()->Add(f.string());
    const std::uintmax_t before = sent_items_bytes(host);
    const auto t0 = Clock::now();
    host.send(same);
    const double plain = seconds(t0, Clock::now());
    std::printf("%f %f %f %ju\n", peak, idle, plain, sent_items_bytes(host) - before);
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
    if (argc == 4 && std::string(argv[1]) == "--round") {
        const std::string kind = argv[2];
        if (kind == "alone") return round_host_alone(argv[3]);
        return round_with_addin(argv[3], kind == "warm");
    }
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

    // One kind of round: the medians of its figures.
    struct Figures {
        std::vector<double> zip, addin, host, beyond_cpu, zip_cpu, addin_cpu, peak, idle;
        std::uintmax_t filed = 0;
    };
    auto take = [&](const char* kind, Figures& f, int r) {
        double z, a, h, p, i, sc, zc, ac;
        int code = -1;
        if (std::sscanf(run_round(kind, dir).c_str(), "%lf %lf %lf %lf %lf %ju %d %lf %lf %lf", &z,
                        &a, &h, &p, &i, &f.filed, &code, &sc, &zc, &ac) != 10 ||
            code != 0 || f.filed == 0 || f.filed >= input) {
            // Base64 makes a third more of what it carries: a message smaller than the
            // input carried the archive in place of the attachments.
            std::fprintf(stderr, "the item was not compressed (%ju bytes filed)\n", f.filed);
            std::exit(1);
        }
        f.zip.push_back(z);
        f.addin.push_back(a);
        f.host.push_back(h);
        f.beyond_cpu.push_back(sc - zc);
        f.zip_cpu.push_back(zc);
        f.addin_cpu.push_back(ac - zc);
        f.peak.push_back(p);
        f.idle.push_back(i);
        std::printf(
            "  round %d, %-5s zip %.3f s, add-in %.3f s, host %.3f s, peak %.1f MB above "
            "%.1f MB; CPU: zip %.3f s, send %.3f s\n",
            r + 1, kind, z, a, h, p, i, zc, sc);
    };
    Figures warm, first;
    std::vector<double> alone, alone_idle, plain;
    std::uintmax_t plain_filed = 0;
    for (int r = 0; r < rounds; ++r) {
        take("warm", warm, r);
        take("first", first, r);
        double p, i, t;
        if (std::sscanf(run_round("alone", dir).c_str(), "%lf %lf %lf %ju", &p, &i, &t,
                        &plain_filed) != 4)
            return 1;
        alone.push_back(p);
        alone_idle.push_back(i);
        plain.push_back(t);
    }

    auto beyond = [](const Figures& f) {
        std::vector<double> v;
        for (size_t k = 0; k < f.zip.size(); ++k) v.push_back(f.addin[k] - f.zip[k]);
        return median(v);
    };
    const double z = median(warm.zip), b = beyond(warm);
    std::printf("zip job alone:                   %8.3f s\n", z);
    std::printf("add-in (ItemSend):               %8.3f s\n", median(warm.addin));
    std::printf("(a) add-in beyond the zip job:   %8.3f s = %.1f %% of it (goal <= 10 %%)\n", b,
                100.0 * b / z);
    std::printf("host, filing and hand-over:      %8.3f s  (message %.1f MB)\n", median(warm.host),
                static_cast<double>(warm.filed) / 1048576.0);
    std::printf("  the same item without add-in:  %8.3f s  (message %.1f MB)\n", median(plain),
                static_cast<double>(plain_filed) / 1048576.0);
    std::printf(
        "processor time beyond the zip job's (%.3f s on its cores): add-in %.3f s = %.1f "
        "%%, the whole send %.3f s\n",
        median(warm.zip_cpu), median(warm.addin_cpu),
        100.0 * median(warm.addin_cpu) / median(warm.zip_cpu), median(warm.beyond_cpu));
    const double fz = median(first.zip), fb = beyond(first);
    std::printf(
        "first send of a new process: zip job alone %.3f s, add-in beyond it %.3f s = "
        "%.1f %%, host %.3f s\n",
        fz, fb, 100.0 * fb / fz, median(first.host));
    std::printf(
        "(b) peak of the first send above the idle host (%.1f MB): %.1f MB (goal <= 64 "
        "MB)\n",
        median(first.idle), median(first.peak));
    std::printf("host alone, one %.1f MB attachment: peak %.1f MB above idle (%.1f MB)\n",
                static_cast<double>(input) / 1048576.0, median(alone), median(alone_idle));
    fs::remove_all(dir);
    return 0;
}
