#pragma once
// `server-run`: an administrator's folder run over every mailbox of an IMAP server that its
// master user may open. Each mailbox runs in a process of its own (`run-folder` over a
// profile of that mailbox below the state folder), `jobs` of them side by side; a state
// file written durably after each mailbox makes a killed run go on where it stopped.
#include <filesystem>
#include <string>

#include "host/cli/imap_commands.h"
#include "platform/mailapi/folder_runner.h"

namespace mailhost {

struct ServerRunOptions {
    std::string url;  // imaps://MASTER@HOST[:PORT]/: the server and its master user
    ImapOptions imap;
    std::filesystem::path users_file;  // one user a line; '#' starts a comment
    std::string folder = "Inbox";      // in each mailbox; "/" the whole mailbox
    trimly::host::FolderRunOptions run;
    int jobs = 1;
    std::filesystem::path state_dir;
};

// Runs every mailbox not done yet and prints a line per mailbox, then the summary table.
// 0 when every mailbox is done, 1 when one failed (the next run retries it), 2 when the
// users file or the options are wrong (nothing run).
int server_run(const ServerRunOptions& options);

}  // namespace mailhost
