#pragma once
// What tests of the add-in look at after it acted on items: an attachment as a
// recipient saves it, and what the add-in left in its work folder.
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "addin/core/install_paths.h"
#include "host/store/message.h"
#include "tests/support/testing.h"

namespace addin_testing {

// The attachment written as the file `dir`/`as`.
inline std::filesystem::path save_received(const std::filesystem::path& dir,
                                           const mailhost::AttachmentData& a,
                                           const std::string& as) {
    std::filesystem::path p = dir / as;
    std::filesystem::create_directories(p.parent_path());
    testing_support::write_file(p, a.content());
    return p;
}

// What is left in the add-in's work folder besides its log.
inline std::vector<std::string> work_folder_leftovers() {
    namespace fs = std::filesystem;
    std::vector<std::string> out;
    std::error_code ec;
    const fs::path work = trimly::TempFolderPath() + "Ziptemp";
    for (auto it = fs::recursive_directory_iterator(work, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->path().filename() != "trimly.log") out.push_back(it->path().string());
    return out;
}

}  // namespace addin_testing
