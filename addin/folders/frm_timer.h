#pragma once
// The hidden form whose timer starts a scheduled run three seconds after its reminder,
// so the reminder's own handling is over when the run begins.
#include <string>

#include "addin/core/module_state.h"
#include "platform/forms/form.h"

namespace trimly {

inline constexpr int kScheduledRunDelayMs = 3000;

class frmTimer : public platform::forms::Form {
  public:
    explicit frmTimer(ModuleState& state);
    std::string strBilling;  // the task's folder path
    std::string strMileage;  // the task's options: subfolders, stationery, log

    void Timer1_Timer();

  private:
    ModuleState& state_;
};

// The timer form of the module state, loaded (hidden) when it was not.
std::shared_ptr<frmTimer> TimerForm(ModuleState& state);

}  // namespace trimly
