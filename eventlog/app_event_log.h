/*
 * Declares AppEventLog, which keeps, per object, the insertion strings, category, raw event data
 * and last error. The IAppEventLog accessors read and write these fields directly. Only EventText
 * and WriteEventLog have bodies elsewhere, and the private write_event_log and record carry out
 * the write and the error bookkeeping.
 */
#pragma once
// Class AppEventLog: writes one event to the system log of this machine.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "eventlog/quillmark.h"

namespace quillmark {

// Most insertion strings an event carries.
inline constexpr std::size_t kMaxEventStrings = 99;

class AppEventLog final : public platform::com::Object, public IAppEventLog {
  public:
    void* query_interface(std::string_view interface_id) override;

    using IAppEventLog::EventText;
    // Overriding this overload alone would hide the interface's one-argument form; the using line
    // before it brings that form back.
    bool EventText(const std::vector<std::string>& pastrEventText,
                   std::int32_t lower_bound) override;

    std::int32_t EventCategory() const override { return lngEventCategory_; }
    void EventCategory(std::int32_t xlngEventCategory) override {
        lngEventCategory_ = xlngEventCategory;
    }
    std::string EventDataBuffer() const override { return strEventData_; }
    void EventDataBuffer(const std::string& xstrData) override { strEventData_ = xstrData; }

    bool WriteEventLog(const std::string& xstrServerName, const std::string& xstrAppName,
                       std::int32_t xlngEventType, std::int32_t xlngIDEvent) override;

    std::int32_t LastEventErrNum() const override { return LastEventErrNum_; }
    void LastEventErrNum(std::int32_t value) override { LastEventErrNum_ = value; }
    std::string LastEventErrSource() const override { return LastEventErrSource_; }
    void LastEventErrSource(const std::string& value) override { LastEventErrSource_ = value; }
    std::string LastEventErrDescription() const override { return LastEventErrDescription_; }
    void LastEventErrDescription(const std::string& value) override {
        LastEventErrDescription_ = value;
    }

  private:
    bool write_event_log(const std::string& server, const std::string& source,
                         std::int32_t event_type, std::int32_t event_id);
    void record(std::int32_t number, std::string description);

    // Zero until a failure is recorded; the setters let a caller reset it.
    std::int32_t LastEventErrNum_ = 0;
    std::string LastEventErrSource_;
    std::string LastEventErrDescription_;
    std::string strEventData_;
    std::int32_t lngEventCategory_ = 0;
    // Starts with one empty insertion string, so an event written before any EventText call
    // carries that single empty string.
    std::vector<std::string> EventStrings_{std::string()};
};

}  // namespace quillmark
