#pragma once
// `run-folder`: the add-in's folder run on one folder of the profile, with the options
// given on the command line and no dialog; what `server-run` runs for each mailbox.
#include <iosfwd>
#include <string>

#include "host/cli/driver.h"
#include "platform/mailapi/folder_runner.h"

namespace mailhost {

// What a run did, as `run-folder --result-line` prints it for the program that started it
// ("result\tmet\tchanged\toriginal\tcompressed\tattachments\tstep-failed\terror").
struct FolderRunFigures {
    long messages_met = 0, messages_changed = 0;
    long long original_bytes = 0, compressed_bytes = 0;
    long attachments = 0;
    bool step_failed = false;
    std::string error;
};
std::string result_line(const FolderRunFigures& figures);
// False when the line is no result line.
bool parse_result_line(const std::string& line, FolderRunFigures& figures);

// Starts the host over the profile with its add-ins, runs the folder named by `path`
// (as `list` takes it: \Inbox, \\Store\Folder, or \\Store for the whole store) and quits.
// The exit code: 0 done, 1 failed (on standard error), 3 no such folder.
int run_folder(StartOptions options, const std::string& path,
               const trimly::host::FolderRunOptions& run, bool print_result_line);

}  // namespace mailhost
