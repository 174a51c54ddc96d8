#pragma once
// Quillmark: registers event sources and writes events to this machine's system log.
//
// Objects are created by ProgID through class activation and never raise towards the
// caller: every operation returns a Boolean and, on failure, fills the object's "last
// error" properties (set only on failure, never cleared).
//
//   auto log = platform::com::create<quillmark::IAppEventLog>(quillmark::kAppEventLogProgId);
//   log->EventText({"ZipFiles Error#: 5 Description: ..."});
//   log->EventCategory(0);
//   log->WriteEventLog("", "Trimly", quillmark::kEventError, 1);
//
// create() raises platform::HostError (429) when Quillmark is not registered; that is
// the caller's to swallow.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/com.h"

namespace quillmark {

inline constexpr const char* kTypeLibrary = "TernHillWriteEventLog";
inline constexpr const char* kTypeLibraryDescription = "Tern Hill NT Event Logs";
inline constexpr const char* kRegisterSourceProgId = "TernHillWriteEventLog.RegisterSource";
inline constexpr const char* kAppEventLogProgId = "TernHillWriteEventLog.AppEventLog";

// Event types, as callers pass them to WriteEventLog.
inline constexpr std::int32_t kEventSuccess = 0;
inline constexpr std::int32_t kEventError = 1;
inline constexpr std::int32_t kEventWarning = 2;
inline constexpr std::int32_t kEventInformation = 4;
inline constexpr std::int32_t kEventAuditSuccess = 8;
inline constexpr std::int32_t kEventAuditFailure = 16;

// Failure numbers left in LastRegErrNum / LastEventErrNum (custom-error base 0x80040000).
inline constexpr std::int32_t kErrorBase = static_cast<std::int32_t>(0x80040000u);
inline constexpr std::int32_t kErrCreateKey = kErrorBase + 1011;       // 0x800403F3
inline constexpr std::int32_t kErrOpenKey = kErrorBase + 1012;         // 0x800403F4
inline constexpr std::int32_t kErrSetMessageFile = kErrorBase + 1013;  // 0x800403F5
inline constexpr std::int32_t kErrSetTypes = kErrorBase + 1014;        // 0x800403F6
inline constexpr std::int32_t kErrCloseKey = kErrorBase + 1015;        // 0x800403F7
inline constexpr std::int32_t kErrOpenSource = kErrorBase + 1111;      // 0x80040457
inline constexpr std::int32_t kErrReleaseSource = kErrorBase + 1112;   // 0x80040458
inline constexpr std::int32_t kErrWriteEvent = kErrorBase + 1113;      // 0x80040459

// Makes a name a known event source with a message file (class RegisterSource).
class IRegisterSource {
  public:
    static constexpr const char* kInterfaceId = "quillmark.IRegisterSource";
    virtual ~IRegisterSource() = default;

    // Writes the source's key under HKEY_LOCAL_MACHINE and adds the name to the
    // "Sources" list. `xstrFilePath` is the folder of the message file; when it had to
    // get a trailing separator, the caller's variable is handed back in that form.
    // True when every step succeeded.
    virtual bool RegisterEventSource(const std::string& xstrFileName, std::string& xstrFilePath,
                                     const std::string& xstrAppName) = 0;

    virtual std::int32_t LastRegErrNum() const = 0;
    virtual void LastRegErrNum(std::int32_t value) = 0;
    virtual std::string LastRegErrSource() const = 0;
    virtual void LastRegErrSource(const std::string& value) = 0;
    virtual std::string LastRegErrDescription() const = 0;
    virtual void LastRegErrDescription(const std::string& value) = 0;
};

// Writes one event to the system log (class AppEventLog). Each object keeps its own
// insertion strings, category and raw data; a failed write leaves them for a retry.
class IAppEventLog {
  public:
    static constexpr const char* kInterfaceId = "quillmark.IAppEventLog";
    virtual ~IAppEventLog() = default;

    // Sets the insertion strings from an array whose first element has index
    // `lower_bound` (0 for a plain vector). A negative lower bound or an empty array
    // leaves no strings; at most 99 are kept. Always true.
    virtual bool EventText(const std::vector<std::string>& pastrEventText,
                           std::int32_t lower_bound) = 0;
    bool EventText(const std::vector<std::string>& pastrEventText) {
        return EventText(pastrEventText, 0);
    }

    virtual std::int32_t EventCategory() const = 0;
    virtual void EventCategory(std::int32_t xlngEventCategory) = 0;
    virtual std::string EventDataBuffer() const = 0;
    virtual void EventDataBuffer(const std::string& xstrData) = 0;

    // Writes the event under the source name `xstrAppName` with the event type (see the
    // constants above) and identifier. `xstrServerName` must be empty or name this
    // machine. True when the event was handed to the system log.
    virtual bool WriteEventLog(const std::string& xstrServerName, const std::string& xstrAppName,
                               std::int32_t xlngEventType, std::int32_t xlngIDEvent) = 0;

    virtual std::int32_t LastEventErrNum() const = 0;
    virtual void LastEventErrNum(std::int32_t value) = 0;
    virtual std::string LastEventErrSource() const = 0;
    virtual void LastEventErrSource(const std::string& value) = 0;
    virtual std::string LastEventErrDescription() const = 0;
    virtual void LastEventErrDescription(const std::string& value) = 0;
};

}  // namespace quillmark
