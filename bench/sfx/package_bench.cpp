// Building a self-extracting package from a large archive, beside Info-ZIP's way of
// doing the same (cat stub archive > package; zip -A package) in the same run. Prints
// the stubs' sizes, the times and the ratio ours / theirs.
//
//   sfx_package_bench [megabytes=20] [rounds=5]
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/com/com.h"
#include "platform/sfx/sfx_factory.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Attachments as mail carries them: most of the bytes already compressed.
void make_archive(const fs::path& path, size_t megabytes) {
    // A fixed seed makes every run write the same bytes, so results from different runs compare.
    std::mt19937 gen(2321);
    int error = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!z) std::exit(1);
    // The buffers stay here until zip_close, because libzip reads a buffer source only when the
    // archive is written, and a zero last argument leaves the memory with the caller.
    std::vector<std::string> keep;
    for (int i = 0; i < 20; ++i) {
        // Each of the 20 entries gets a twentieth of the size: 20 MB gives (20 << 20) / 20 =
        // 1,048,576 bytes per entry.
        std::string data((megabytes << 20) / 20, '\0');
        // Random bytes do not shrink, like the already compressed pictures that mail carries.
        for (auto& c : data) c = static_cast<char>(gen());
        keep.push_back(std::move(data));
        zip_source_t* src = zip_source_buffer(z, keep.back().data(), keep.back().size(), 0);
        std::string name = "photo" + std::to_string(i) + ".jpg";
        if (!src || zip_file_add(z, name.c_str(), src, 0) < 0) std::exit(1);
        // The entries are stored, not deflated. Index i names the entry just added, since the
        // truncated archive starts empty and entries take indexes 0, 1, 2 in the order they are
        // added.
        zip_set_file_compression(z, static_cast<zip_uint64_t>(i), ZIP_CM_STORE, 0);
    }
    if (zip_close(z) != 0) std::exit(1);
}

// The vector is taken by value, so the caller's order is kept. With an even count it returns the
// upper middle: four values give index 2.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 20;
    int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    fs::path dir = fs::temp_directory_path() / ("sfx-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // Both hives go inside the bench's own folder.
    setenv("TRIMLY_USER_HIVE", (dir / "user.reg").c_str(), 1);
    setenv("TRIMLY_MACHINE_HIVE", (dir / "machine.reg").c_str(), 1);
    platform::com::register_server(TRIMLY_SFX_FACTORY);
    auto factory =
        platform::com::create_by_clsid<platform::sfx::ISfxFactory>(platform::sfx::kFactoryClassId);

    fs::path archive = dir / "archive.zip";
    make_archive(archive, megabytes);
    std::printf("archive: %.1f MB\n", static_cast<double>(fs::file_size(archive)) / (1 << 20));
    // The stubs are looked for beside the factory module. A kind whose stub is missing is skipped.
    fs::path stubs = fs::path(TRIMLY_SFX_FACTORY).parent_path();
    for (auto kind : {platform::sfx::FrontEnd::kWindows, platform::sfx::FrontEnd::kPosixShell}) {
        fs::path stub =
            stubs / (kind == platform::sfx::FrontEnd::kWindows ? platform::sfx::kWindowsStubName
                                                               : platform::sfx::kShellStubName);
        if (!fs::exists(stub)) continue;
        factory->SetFrontEnd(kind);
        // Both kinds reuse the same script and package paths, so each kind's build overwrites the
        // last one's package.
        std::string script = (dir / "p.adx").string(), package = (dir / "p.exe").string();
        factory->OpenScript(script);
        // The script is given the archive, the package path and a title, under the ids shown.
        factory->SetScriptText(script, 100, archive.string());
        factory->SetScriptText(script, 101, package);
        factory->SetScriptText(script, 72701, "Trimly Self-Extractor");
        std::vector<double> ours, theirs;
        for (int r = 0; r < rounds; ++r) {
            auto t0 = Clock::now();
            if (factory->BuildPackage(script, 0) != 0) return 1;
            ours.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
            // This is Info-ZIP's way of doing the same job. It concatenates stub and archive, then
            // `zip -A` adjusts the offsets inside the result.
            std::string peer = "cat '" + stub.string() + "' '" + archive.string() + "' > '" +
                               (dir / "peer.exe").string() + "' && zip -qA '" +
                               (dir / "peer.exe").string() + "'";
            t0 = Clock::now();
            if (std::system(peer.c_str()) != 0) return 1;
            theirs.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
        }
        // The package size is that of the last build. A ratio above 1 means our build was slower
        // than cat plus zip -A.
        std::printf(
            "%-22s stub %7ju bytes  package %.1f MB  ours %.3f s  cat+zip -A %.3f s  "
            "ratio %.2f\n",
            stub.filename().c_str(), static_cast<std::uintmax_t>(fs::file_size(stub)),
            static_cast<double>(fs::file_size(package)) / (1 << 20), median(ours), median(theirs),
            median(ours) / median(theirs));
    }
    fs::remove_all(dir);
    return 0;
}
