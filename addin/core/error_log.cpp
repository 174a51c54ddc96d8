#include "addin/core/error_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "addin/core/extension_lists.h"
#include "addin/core/install_paths.h"
#include "addin/core/version.h"
#include "eventlog/quillmark.h"
#include "platform/base/format.h"
#include "platform/base/posix.h"
#include "platform/com/com.h"
#include "platform/system/system.h"

namespace trimly {

namespace {

// Empty when the event was written, else why not.
std::string write_event(std::string_view text, std::int32_t event_type) {
    try {
        auto log = platform::com::create<quillmark::IAppEventLog>(quillmark::kAppEventLogProgId);
        log->EventText({std::string(text)});
        log->EventCategory(0);
        log->WriteEventLog("", "Trimly", event_type, 1);
        return {};
    } catch (...) {
        // Quillmark not installed (or failing): only the event is lost.
        return platform::current_exception_text();
    }
}

// $XDG_STATE_HOME/trimly (else ~/.local/state/trimly): where the log goes when the work
// folder's disk cannot take it, often a full disk, which is worth telling most.
std::string state_folder() {
    std::string base;
    if (const char* x = std::getenv("XDG_STATE_HOME"); x && *x == '/') {
        base = x;
    } else if (const char* home = std::getenv("HOME"); home && *home == '/') {
        base = std::string(home) + "/.local/state";
    } else {
        return {};
    }
    std::error_code ec;
    std::filesystem::create_directories(base + "/trimly", ec);
    ::chmod((base + "/trimly").c_str(), 0700);
    return ec ? std::string() : base + "/trimly";
}

void append_line(const std::string& line) {
    std::string root = TempFolderPath();
    int e = ENOENT;
    if (!root.empty()) {
        // The work folder is made by the first compression; make it here too, so that a
        // failure before then is not lost.
        std::string folder = root + "Ziptemp";
        if (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST)
            e = platform::posix::append_line(folder + "/trimly.log", line);
    }
    if (e == 0) return;
    const std::string fallback = state_folder();
    if (!fallback.empty()) {
        [[maybe_unused]] const int again =
            platform::posix::append_line(fallback + "/trimly.log", line);
    }
}

}  // namespace

std::string ErrorLogLine(std::string_view text, platform::LocalTime when) {
    std::string line = platform::format_general_date(when);
    line += " Trimly Version " + std::to_string(kVersionMajor) + "." +
            std::to_string(kVersionMinor) + "." + std::to_string(kVersionRevision) + " Procedure: ";
    line += text;
    line += "\r\n";
    return line;
}

void AppendToErrorLog(const std::string& line) {
    try {
        append_line(line);
    } catch (const std::exception&) {
        // The log file is the last resort; a line it cannot take is lost.
    }
}

void LogError(std::string_view text, std::int32_t event_type) {
    try {
        const auto now = platform::now_local();
        std::string line = ErrorLogLine(text, now);
        std::string no_event;
        if (IsWindowsNT()) no_event = write_event(text, event_type);
        append_line(line);
        // Said once, not with every line: a system without the event writer is common.
        static std::atomic<bool> said{false};
        if (!no_event.empty() && !said.exchange(true))
            append_line(ErrorLogLine("LogError no event written: " + no_event, now));
    } catch (...) {
        // Logging never fails towards its caller; the terminal is the last place left.
        std::fprintf(stderr, "trimly: cannot log \"%.*s\": %s\n", int(text.size()), text.data(),
                     platform::current_exception_text().c_str());
    }
}

bool IsWindowsNT() {
    return platform::system::has_event_log();
}

std::string WindowsFolder() {
    return platform::system::data_folder();
}

}  // namespace trimly
