// Writing changed messages back, alone: the benchmark folder's messages read, their two
// documents replaced by one spooled zip as a folder run replaces them, then written to a
// file again and again, GMime's way and the direct way. Prints the processor time of each.
//
//   host_message_write_bench [messages=3000] [rounds=3]
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bench/support/mail_folder.h"
#include "bench/support/process_stats.h"
#include "host/store/file_content.h"
#include "host/store/message_write_paths.h"
#include "host/store/store.h"
#include "platform/base/posix.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 3000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    const fs::path dir =
        fs::temp_directory_path() / ("message_write_bench." + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::vector<mailhost::MessageData> changed;
    {
        mailhost::Profile profile(dir / "profile");
        auto& store = profile.default_store();
        auto& inbox = *store.default_folder(6);
        bench_support::fill_folder(store, inbox, count);
        std::string zip(30000, '\0');
        for (size_t i = 0; i < zip.size(); ++i) zip[i] = static_cast<char>(i * 131 + i / 7);
        {
            platform::posix::Fd out(::open((dir / "report.zip").c_str(), O_WRONLY | O_CREAT, 0600));
            platform::posix::write_all(out.get(), zip);
        }
        const auto spooled = mailhost::FileContent::copy_of(dir / "report.zip", dir / "spool");
        for (const auto& file : store.list(inbox, false)) {
            auto m = mailhost::parse_message(mailhost::read_all(file.path));
            if (m.attachments.size() == 2) {
                // As a folder run leaves it: the documents gone, their zip in their place.
                m.attachments.clear();
                mailhost::AttachmentData a;
                a.file_name = "report.zip";
                a.mime_type = "application/zip";
                a.set_source(spooled);
                m.attachments.push_back(std::move(a));
            }
            changed.push_back(std::move(m));
        }
    }
    platform::posix::Fd sink(::open("/dev/null", O_WRONLY));
    // The text alone, and the text with the spooled zip's base64 written to a file.
    int taken = 0;
    const auto run = [&](bool direct, bool to_file) {
        taken = 0;
        const double start = bench_support::cpu_seconds();
        for (int r = 0; r < rounds; ++r)
            for (const auto& m : changed) {
                const mailhost::WriteStamps stamps = mailhost::stamps_for(m);
                mailhost::SpoolMarks marks{"=" + std::to_string(r) + "mark=", {}};
                std::optional<std::string> text;
                if (direct) text = mailhost::direct_message_text(m, stamps, &marks);
                if (text) ++taken;
                if (!text) text = mailhost::gmime_message_text(m, stamps, &marks);
                if (to_file) mailhost::write_with_spooled(sink.get(), *text, marks);
            }
        return bench_support::cpu_seconds() - start;
    };
    run(false, true);  // warm up
    const double writes = static_cast<double>(changed.size()) * rounds;
    std::printf("%zu messages x %d rounds\n", changed.size(), rounds);
    for (const bool to_file : {false, true}) {
        const double gmime = run(false, to_file);
        const double direct = run(true, to_file);
        std::printf(
            "%s: GMime's way %.3f s processor (%.1f us a message), direct way %.3f s "
            "(%.1f us; %d of %.0f taken): %.1f times less\n",
            to_file ? "text and zip to a file" : "text alone", gmime, gmime / writes * 1e6, direct,
            direct / writes * 1e6, taken, writes, gmime / direct);
    }
    fs::remove_all(dir);
    return 0;
}
