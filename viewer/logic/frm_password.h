#pragma once
// frmPassword: asks for the password of an encrypted entry that the viewer met without
// one (the Use Password box off). The answer is handed to the one job that asked.
#include <optional>
#include <string>

#include "platform/forms/form.h"

namespace trimview {

class frmPassword : public platform::forms::Form {
  public:
    // entry: the stored name shown in the question.
    explicit frmPassword(const std::string& entry);
    ~frmPassword() override;
    // The password typed and confirmed with OK; empty after Cancel or the close box.
    std::optional<std::string> take_answer();

  private:
    std::optional<std::string> answer_;
};

}  // namespace trimview
