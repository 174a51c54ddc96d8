#pragma once
// Class RegisterSource: makes a name a known event source with a message file.
#include <cstdint>
#include <string>
#include <string_view>

#include "eventlog/quillmark.h"

namespace quillmark {

// The key under HKEY_LOCAL_MACHINE that holds the sources of the application log.
inline constexpr const char* kApplicationLogKey =
    "System\\CurrentControlSet\\Services\\EventLog\\Application";
// Longest "Sources" list read, in bytes.
inline constexpr std::uint32_t kSourcesBufferSize = 10240;

class RegisterSource final : public platform::com::Object, public IRegisterSource {
  public:
    void* query_interface(std::string_view interface_id) override;

    bool RegisterEventSource(const std::string& xstrFileName, std::string& xstrFilePath,
                             const std::string& xstrAppName) override;

    std::int32_t LastRegErrNum() const override { return LastRegErrNum_; }
    void LastRegErrNum(std::int32_t value) override { LastRegErrNum_ = value; }
    std::string LastRegErrSource() const override { return LastRegErrSource_; }
    void LastRegErrSource(const std::string& value) override { LastRegErrSource_ = value; }
    std::string LastRegErrDescription() const override { return LastRegErrDescription_; }
    void LastRegErrDescription(const std::string& value) override {
        LastRegErrDescription_ = value;
    }

  private:
    bool register_event_source(const std::string& file_name, std::string& folder,
                               const std::string& name);
    void record(std::int32_t number, std::string description);

    std::int32_t LastRegErrNum_ = 0;
    std::string LastRegErrSource_;
    std::string LastRegErrDescription_;
};

// The message file's full path by the folder rule: a folder whose trimmed form does not
// end in a separator becomes that trimmed form plus "/"; any other is kept as given.
// Returns whether `folder` was changed.
bool fit_message_folder(std::string& folder);

// `AddToSources`: the "Sources" list (REG_MULTI_SZ bytes) with `name` added, or false
// when an entry equals it after trimming blanks, without regard to case.
bool AddToSources(const std::string& list, const std::string& name, std::string& out);

}  // namespace quillmark
