#pragma once
// What tests of the add-in on the mail host share: the add-in connected as the add-in
// manager connects it, an attachment as a recipient saves it, and what the add-in left
// in its work folder.
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "addin/core/install_paths.h"
#include "addin/lifecycle/connect.h"
#include "host/cli/driver.h"
#include "host/store/message.h"
#include "tests/support/testing.h"

namespace addin_testing {

// The add-in, on a fresh connection to the host, with the module state it keeps.
inline std::shared_ptr<trimly::Connect> connect_trimly(mailhost::Driver& host,
                                                       trimly::ModuleState& state) {
    auto addin = std::make_shared<trimly::Connect>(state);
    host.connect_addin(addin, trimly::kProgId, "Tern Hill Trimly");
    return addin;
}

// The attachments' names as the person sees them, in the message's order.
inline std::vector<std::string> names(const mailhost::MessageData& m) {
    std::vector<std::string> out;
    for (const auto& a : m.attachments) out.push_back(a.shown_name());
    return out;
}
// The attachment shown under that name (as names() lists it); null when there is none.
inline const mailhost::AttachmentData* named(const mailhost::MessageData& m,
                                             const std::string& name) {
    for (const auto& a : m.attachments)
        if (a.shown_name() == name) return &a;
    return nullptr;
}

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
