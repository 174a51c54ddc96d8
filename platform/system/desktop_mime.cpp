#include "platform/system/desktop_mime.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/base/posix.h"

namespace platform::system {

namespace {

constexpr const char* kXdgMime = "xdg-mime";

MimeResult run_xdg_mime(const std::vector<std::string>& args, std::string* output) {
    std::vector<std::string> argv{kXdgMime};
    argv.insert(argv.end(), args.begin(), args.end());
    const posix::SpawnResult r = posix::spawn_wait(argv, nullptr, output);
    if (r.ok()) return {MimeOutcome::kDone, {}};
    if (r.error == ENOENT) return {MimeOutcome::kToolMissing, "xdg-mime is not installed"};
    if (r.error)
        return {MimeOutcome::kFailed,
                std::string("cannot run xdg-mime: ") + std::strerror(r.error)};
    return {MimeOutcome::kFailed, r.status < 0
                                      ? std::string("xdg-mime was killed")
                                      : "xdg-mime exited with status " + std::to_string(r.status)};
}

// The first line without surrounding blanks: xdg-mime ends its answer with a line break.
std::string first_line(const std::string& text) {
    const auto begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos) return {};
    auto end = text.find_first_of("\r\n", begin);
    if (end == std::string::npos) end = text.size();
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
    return text.substr(begin, end - begin);
}

}  // namespace

MimeDefault query_default_application(std::string_view mime_type) {
    std::string out;
    MimeDefault found;
    found.result = run_xdg_mime({"query", "default", std::string(mime_type)}, &out);
    if (found.result.ok()) found.desktop_entry = first_line(out);
    return found;
}

MimeResult set_default_application(std::string_view desktop_entry, std::string_view mime_type) {
    return run_xdg_mime({"default", std::string(desktop_entry), std::string(mime_type)}, nullptr);
}

}  // namespace platform::system
