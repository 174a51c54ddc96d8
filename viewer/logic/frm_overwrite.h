#pragma once
// frmOverwrite: asks whether an extraction may replace an existing file.
#include <string>

#include "platform/forms/form.h"

namespace trimview {

class frmOverwrite : public platform::forms::Form {
  public:
    // answer: where the button pressed stores its code (OverwriteAnswer).
    explicit frmOverwrite(int& answer);
    void set_question(const std::string& text);

  private:
    void answer_with(int code);
    int& answer_;
};

}  // namespace trimview
