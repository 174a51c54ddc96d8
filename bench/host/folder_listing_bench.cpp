// Opens a folder of 10,000 messages and lists each message's subject and number of
// attachments: through the object model (as the add-in's item loops do), through CDO
// (as a folder run does), and, as the peer, with Python's mailbox and email modules.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "bench/support/mail_folder.h"
#include "host/cli/driver.h"
#include "platform/com/com.h"
#include "platform/mailapi/cdo.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Wall-clock seconds since t, as a fraction, read from the steady clock so a change of the system
// time cannot skew it.
double seconds_since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

}  // namespace

int main(int argc, char** argv) {
    // The first argument sets the number of messages written; without one the folder gets 10000.
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    // mkdtemp replaces the six X's in place with a unique name and creates that folder; the
    // environment below names the hives and the profile inside it.
    char tmpl[] = "/tmp/trimly-host-bench-XXXXXX";
    if (!::mkdtemp(tmpl)) return 1;
    const fs::path dir = tmpl;
    ::setenv("TRIMLY_USER_HIVE", (dir / "user.reg").c_str(), 1);
    ::setenv("TRIMLY_MACHINE_HIVE", (dir / "machine.reg").c_str(), 1);
    ::setenv("TRIMLY_PROFILE", (dir / "profile").c_str(), 1);

    // The folder: a mix of plain notes, HTML with pictures and messages with documents.
    fs::path folder_dir;
    {
        // The profile lives only in this block, so it is destroyed before the host below opens the
        // same profile directory.
        mailhost::Profile profile(dir / "profile");
        auto& store = profile.default_store();
        auto& inbox = *store.default_folder(6);
        folder_dir = inbox.dir;
        const auto t = Clock::now();
        bench_support::fill_folder(store, inbox, count);
        std::cout << "wrote " << count << " messages in " << seconds_since(t) << " s\n";
    }
    std::uintmax_t bytes = 0;
    // Only the cur subfolder is summed, and the size prints in whole MiB truncated by integer
    // division: 52,000,000 bytes prints 49.
    for (const auto& e : fs::directory_iterator(folder_dir / "cur")) bytes += e.file_size();
    std::cout << "folder size " << bytes / (1024 * 1024) << " MiB\n";

    double om = 0, cdo_time = 0;
    {
        mailhost::StartOptions o;
        o.profile = dir / "profile";
        // No add-in is loaded, so only the host's own item reads fall inside the timing.
        o.load_addins = false;
        mailhost::Driver host(o);
        auto t = Clock::now();
        auto items = host.default_folder(6)->Items();
        long n = items->Count(), atts = 0;
        std::size_t subject_chars = 0;
        // The object model numbers items from 1 to Count; each item's subject and attachment
        // collection are fetched inside the timed loop.
        for (long i = 1; i <= n; ++i) {
            auto item = items->Item(i);
            subject_chars += item->Subject().size();
            atts += item->Attachments()->Count();
        }
        om = seconds_since(t);
        std::cout << "object model: " << n << " items, " << atts << " attachments, " << om << " s ("
                  << om * 1e6 / static_cast<double>(n) << " us per message)\n";

        t = Clock::now();
        auto session = platform::com::create<trimly::host::cdo::Session>("MAPI.Session");
        session->Logon("", "", false, false);
        auto messages = session->Inbox()->Messages();
        long m = 0, catts = 0;
        // GetNext returns a null message after the last one, which ends the loop; m counts what
        // CDO actually returned, to set beside the object model's n.
        for (auto msg = messages->GetFirst(); msg; msg = messages->GetNext()) {
            subject_chars += msg->Subject().size();
            catts += msg->Attachments()->Count();
            ++m;
        }
        cdo_time = seconds_since(t);
        std::cout << "CDO:          " << m << " messages, " << catts << " attachments, " << cdo_time
                  << " s\n";
    }

    // Both paths are wrapped in single quotes for the shell, and appending an empty path gives the
    // folder a trailing separator.
    const std::string cmd = "python3 '" + std::string(HOST_BENCH_DATA) + "/list_folder.py' '" +
                            (folder_dir / "").string() + "'";
    const auto t = Clock::now();
    // The whole std::system call is timed, so the peer's time includes starting the Python
    // interpreter.
    const int rc = std::system(cmd.c_str());
    const double py = seconds_since(t);
    if (rc == 0) {
        // A ratio above 1 means the object model took longer than the Python peer.
        std::cout << "python peer:  " << py << " s; object model / peer = " << om / py << "\n";
    } else {
        std::cout << "python peer not run (python3 missing)\n";
    }
    fs::remove_all(dir);
    return 0;
}
