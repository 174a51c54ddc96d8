#pragma once
// Scheduled compression: a task whose reminder starts a folder run.
#include <memory>

#include "addin/core/module_state.h"
#include "platform/mailapi/outlook.h"

namespace trimly {

// A task's reminder: a schedule task starts its folder run three seconds later.
void ReminderFired(ModuleState& state, const std::shared_ptr<host::Item>& item);

}  // namespace trimly
