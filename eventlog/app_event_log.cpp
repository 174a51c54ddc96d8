/*
 * Implements AppEventLog. The interface's properties set the insertion strings, category and raw
 * data. WriteEventLog then opens the system log for the given server, reports one event built from
 * them, and closes it. Any failed step or exception lands in the three last-error fields through
 * record. record is only called on failure, so a success leaves the previous error in place.
 * WriteEventLog is the exception barrier, while write_event_log does the work and may throw.
 */
#include "eventlog/app_event_log.h"

#include <algorithm>
#include <new>

#include "eventlog/system_error_text.h"
#include "eventlog/system_log.h"

namespace quillmark {

namespace {

constexpr const char* kErrSource = "Quillmark.AppEventLog.WriteEventLog";

std::string write_failed_text(long rc) {
    return std::string("Could not WRITE to the Application Event Log.") +
           "The error was: " + SystemErrorText(rc);
}

}  // namespace

// Hands out the IAppEventLog part only. The cast adjusts the pointer to that base, which under
// multiple inheritance need not share the address of this.
void* AppEventLog::query_interface(std::string_view interface_id) {
    if (interface_id == IAppEventLog::kInterfaceId) return static_cast<IAppEventLog*>(this);
    return nullptr;
}

// Sets all three fields together, with one fixed source whichever step failed.
void AppEventLog::record(std::int32_t number, std::string description) {
    LastEventErrNum_ = number;
    LastEventErrSource_ = kErrSource;
    LastEventErrDescription_ = std::move(description);
}

// LoadEventStrings
bool AppEventLog::EventText(const std::vector<std::string>& pastrEventText,
                            std::int32_t lower_bound) {
    try {
        if (lower_bound < 0 || pastrEventText.empty()) {
            EventStrings_.clear();
            return true;
        }
        // For example, 150 strings keep the first 99. lower_bound only chooses between clearing
        // and copying; it never offsets the copy.
        std::size_t count = std::min(pastrEventText.size(), kMaxEventStrings);
        EventStrings_.assign(pastrEventText.begin(),
                             pastrEventText.begin() + static_cast<std::ptrdiff_t>(count));
    } catch (...) {
        // Out of memory: the strings stay as they were.
    }
    return true;
}

bool AppEventLog::WriteEventLog(const std::string& xstrServerName, const std::string& xstrAppName,
                                std::int32_t xlngEventType, std::int32_t xlngIDEvent) {
    try {
        return write_event_log(xstrServerName, xstrAppName, xlngEventType, xlngIDEvent);
    } catch (const std::bad_alloc&) {
        record(kErrWriteEvent, write_failed_text(14));
    } catch (...) {
        record(kErrWriteEvent, write_failed_text(31));
    }
    return false;
}

bool AppEventLog::write_event_log(const std::string& server, const std::string& source,
                                  std::int32_t event_type, std::int32_t event_id) {
    SystemLog log;
    if (long rc = SystemLog::open(server, log); rc != 0) {
        record(kErrOpenSource, "Could not RegisterEventSource for " + source +
                                   ".  The error was: " + SystemErrorText(rc));
        return false;
    }
    // The event is built from copies: a failed write leaves strings, data and category
    // as they were for a retry.
    LogEvent event{source, event_type, event_id, lngEventCategory_, EventStrings_, strEventData_};
    if (long rc = log.report(event); rc != 0) {
        record(kErrWriteEvent, write_failed_text(rc));
        return false;
    }
    if (long rc = log.close(); rc != 0) {
        record(kErrReleaseSource, write_failed_text(rc));
        return false;
    }
    return true;
}

}  // namespace quillmark
