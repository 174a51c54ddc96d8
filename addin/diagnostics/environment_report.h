#pragma once
#include <memory>
#include <string>

#include "platform/mailapi/outlook.h"

namespace trimly {

// The support report: system, host version and language, CDO version, mail mode and
// editor, attachment security, connected add-ins; every line ends with CR LF.
std::string OutlookInfoReport(const std::shared_ptr<host::Application>& application);

}  // namespace trimly
