#pragma once
// "Scheduled Attachment Compression": explains the schedule task before it is made.
#include <cstdint>
#include <string>

#include "platform/forms/form.h"
#include "platform/system/system.h"

namespace trimly {

inline constexpr int kScheduleHelpContext = 60;

class frmSchedule : public platform::forms::Form {
  public:
    frmSchedule(platform::system::ShellPort& shell, std::string help_file);
    // 6 Yes, 7 No; 0 until a button is pressed.
    std::int16_t intResponse = 0;

    void cmdYes_Click();
    void cmdNo_Click();
    void cmdHelp_Click();
    void chkDisplay_Click();

  private:
    platform::system::ShellPort& shell_;
    std::string help_file_;
};

}  // namespace trimly
