// An archive, listed and every entry extracted: whatever the names and structure,
// nothing is written anywhere but below the destination folder.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/zip/zip_engine.h"

namespace {

namespace fs = std::filesystem;
namespace zip = platform::zip;

// Entries beyond this are not extracted: the cost of one input stays small.
constexpr std::int32_t kMaxEntries = 64;

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::abort();
}

// <root>/box holds the archive and the destination; nothing else may appear in either.
const fs::path& root() {
    static const fs::path r = [] {
        std::string tmpl = (fs::temp_directory_path() / "unzip_fuzz.XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) fail("cannot make a work folder");
        return fs::path(tmpl);
    }();
    return r;
}

void expect_only(const fs::path& dir, std::initializer_list<const char*> names) {
    for (const auto& e : fs::directory_iterator(dir)) {
        bool known = false;
        for (const char* n : names) known = known || e.path().filename() == n;
        if (!known) fail("written beside the destination: " + e.path().string());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path box = root() / "box";
    const fs::path archive = box / "in.zip";
    const fs::path dest = box / "dest";
    fs::create_directories(dest);
    std::ofstream(archive, std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

    zip::UnzipControl unzip;
    unzip.archive_path = archive.string();
    if (unzip.run(zip::unzip_action::kOpen) == zip::unzip_result::kOk) {
        // Listing, as the viewer does it.
        while (unzip.run(zip::unzip_action::kNext) == zip::unzip_result::kOk) {
        }
        unzip.destination = dest.string();
        unzip.overwrite = true;
        unzip.no_folder_names = size % 3 == 0;
        unzip.lf_to_crlf = size % 2 == 0;
        for (std::int32_t i = 0; i < std::min(unzip.count, kMaxEntries); ++i) {
            unzip.index = i;
            unzip.run(zip::unzip_action::kExtract);
        }
    }
    expect_only(root(), {"box"});
    expect_only(box, {"in.zip", "dest"});
    std::error_code ec;
    fs::remove_all(box, ec);
    return 0;
}
