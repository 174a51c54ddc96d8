#pragma once
#include <string>

namespace quillmark {

// The system's message for a system error code, without a trailing line break; empty
// for a code the system has no message for.
std::string SystemErrorText(long code);

}  // namespace quillmark
