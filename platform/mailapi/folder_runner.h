#pragma once
// What a host without a person (an administrator's batch over many mailboxes) may ask of
// an add-in that manages folders: one folder run with the options given, as its Manage
// dialog would run it, with no dialog and no question. The add-in object answers it
// through query_interface when it offers it.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/mailapi/outlook.h"

namespace trimly::host {

struct FolderRunOptions {
    bool compress = true;
    bool subfolders = false;
    bool stationery = false;
    bool log = true;  // the run's log message in the Inbox
};

struct FolderRunOutcome {
    bool ran = false;           // false: the run did not start (`error` says why)
    long messages_met = 0;      // messages with attachments the run looked at
    long messages_changed = 0;  // those it replaced
    std::int64_t original_bytes = 0, compressed_bytes = 0;  // of the attachments it zipped
    long attachments = 0;
    bool step_failed = false;  // a message or folder failed and was passed over (the add-in's log)
    std::string error;         // why it did not start or stopped before its end
};

class FolderRunner {
  public:
    static constexpr const char* kInterfaceId = "Trimly.FolderRunner";
    virtual ~FolderRunner() = default;
    // Never throws: a failure is in the outcome.
    virtual FolderRunOutcome RunFolder(const std::shared_ptr<Folder>& folder,
                                       const FolderRunOptions& options) = 0;
};

}  // namespace trimly::host
