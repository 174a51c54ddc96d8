/*
 * Runs the add-in's folder run from the command line and turns its outcome into a tab-separated
 * record, and back. run_folder holds a per-profile file lock, starts a Driver with add-ins loaded,
 * resolves the folder, and asks each add-in in turn for a FolderRunner. It runs the first one that
 * answers, quits the host and then reports. result_line and parse_result_line are the two halves
 * of the record: server_run reads a child's standard output with the second. one_line keeps
 * free-text errors from breaking the field layout.
 */
#include "host/cli/folder_run_command.h"

#include <charconv>
#include <cstring>
#include <iostream>
#include <vector>

#include "host/store/text_util.h"
#include "platform/base/posix.h"
#include "platform/base/terminal_text.h"
#include "platform/com/com.h"
#include "platform/mailapi/result_codes.h"

namespace mailhost {

namespace th = trimly::host;

namespace {

constexpr int kDone = 0, kFailed = 1, kNotFound = 3;

// A text on one line of the result: line breaks and tabs would end its field.
std::string one_line(std::string text) {
    // Works on its own copy, since the text is taken by value. Example: "disk\tfull\nnow" becomes
    // "disk full now", which then fits as the last field.
    for (char& c : text)
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    return text;
}

// True only when from_chars reports no error. Digits followed by other characters still pass, so
// "12x" gives 12. An empty field, a lone "-" or a value out of N's range returns false.
template <class N>
bool number(std::string_view text, N& out) {
    return std::from_chars(text.data(), text.data() + text.size(), out).ec == std::errc();
}

// Walks addins() in order and returns the first one that has both a connection and an object, and
// whose object answers the FolderRunner query. Returns null when none does, so a disconnected
// add-in is never asked.
std::shared_ptr<th::FolderRunner> folder_runner(Driver& host) {
    for (const auto& addin : host.app()->addins())
        if (addin->connection && addin->object)
            if (auto runner = platform::com::query<th::FolderRunner>(addin->object)) return runner;
    return nullptr;
}

}  // namespace

// Writes the seven fixed fields, with step_failed as "1" or "0", and then the error. Only the
// error goes through one_line because it is the one free-text field. Example: {3, 2, 1000, 400, 5,
// false, ""} gives "result\t3\t2\t1000\t400\t5\t0\t", whose last field is empty.
std::string result_line(const FolderRunFigures& f) {
    return "result\t" + std::to_string(f.messages_met) + "\t" + std::to_string(f.messages_changed) +
           "\t" + std::to_string(f.original_bytes) + "\t" + std::to_string(f.compressed_bytes) +
           "\t" + std::to_string(f.attachments) + "\t" + (f.step_failed ? "1" : "0") + "\t" +
           one_line(f.error);
}

bool parse_result_line(const std::string& line, FolderRunFigures& f) {
    std::vector<std::string_view> fields;
    std::string_view rest = line;
    // Cuts off at most seven tab-ended fields. Whatever follows the seventh tab stays in rest as
    // the error. A line with fewer than seven tabs ends with fewer fields and is rejected below.
    for (size_t tab; fields.size() < 7 && (tab = rest.find('\t')) != std::string_view::npos;) {
        fields.push_back(rest.substr(0, tab));
        rest.remove_prefix(tab + 1);
    }
    if (fields.size() != 7 || fields[0] != "result") return false;
    // The error and the flag are set before the numbers are checked, so f may already be changed
    // when the function returns false.
    f.error = std::string(rest);
    // Any text other than exactly "1" reads as false.
    f.step_failed = fields[6] == "1";
    return number(fields[1], f.messages_met) && number(fields[2], f.messages_changed) &&
           number(fields[3], f.original_bytes) && number(fields[4], f.compressed_bytes) &&
           number(fields[5], f.attachments);
}

int run_folder(StartOptions options, const std::string& path, const th::FolderRunOptions& run,
               bool print_result_line) {
    // options is a by-value copy, so these settings do not reach the caller.
    options.explorer = true;  // the add-in stays inert in a host without windows
    options.load_addins = true;
    // One run of a profile at a time: a run started while a killed one is still going
    // away waits for it, so the two never work on the same messages.
    const std::filesystem::path profile =
        options.profile.empty() ? Profile::default_location() : options.profile;
    // The profile folder must exist before the lock file can be created inside it.
    std::filesystem::create_directories(profile);
    platform::posix::Fd lock;
    // lock_file returns an errno value, zero when the lock was taken. The Fd stays in scope for
    // the whole function, so the lock covers the run and the reporting.
    if (const int e = platform::posix::lock_file(profile / "run-folder.lock", lock))
        throw platform::HostError(
            platform::err::kDeviceIO,
            "cannot lock " + (profile / "run-folder.lock").string() + ": " + std::strerror(e));
    Driver host(options);
    std::shared_ptr<FolderImpl> folder;
    try {
        // A folder that does not exist and a store that failed to open both land here. Each ends
        // with exit 3 once the profile's problems have been printed.
        folder = host.folder(path);
    } catch (const platform::HostError& e) {
        // A store that did not open (a server out of reach, a refused login) says why.
        for (const auto& p : host.profile().problems())
            std::cerr << "trimly-host: " << platform::terminal_text(p) << "\n";
        std::cerr << "trimly-host: " << platform::terminal_text(e.description) << "\n";
        host.quit();
        return kNotFound;
    }
    auto runner = folder_runner(host);
    // Without a runner the host is still quit before returning 1.
    if (!runner) {
        std::cerr << "trimly-host: no connected add-in runs folders (is Trimly registered? "
                     "`trimly-host addins` lists the add-ins)\n";
        host.quit();
        return kFailed;
    }
    const th::FolderRunOutcome o = runner->RunFolder(folder, run);
    // The host is quit as soon as the outcome is in hand, before anything is printed.
    host.quit();
    FolderRunFigures f{o.messages_met, o.messages_changed, o.original_bytes, o.compressed_bytes,
                       o.attachments,  o.step_failed,      o.error};
    // The figures are printed only when the run took place. An error is reported below whether it
    // ran or not.
    if (o.ran) {
        std::cout << o.messages_met << " message(s) with attachments looked at, "
                  << o.messages_changed << " changed; " << o.attachments << " attachment(s) of "
                  << o.original_bytes << " bytes zipped into " << o.compressed_bytes << " bytes\n";
        if (o.step_failed)
            std::cerr << "trimly-host: some messages or folders could not be managed; the "
                         "add-in's error log says which\n";
    }
    if (!o.error.empty()) std::cerr << "trimly-host: " << platform::terminal_text(o.error) << "\n";
    // The record is printed even for a failed run, so a parent still gets the figures and the
    // error. The flush pushes it through a pipe before the process ends.
    if (print_result_line) std::cout << result_line(f) << "\n" << std::flush;
    // Exit 0 needs a run and an empty error. step_failed alone still gives 0, so a parent has to
    // read that field to see it.
    return o.ran && o.error.empty() ? kDone : kFailed;
}

}  // namespace mailhost
