#pragma once
#include <string>

namespace trimly {

// Registers the add-in as a source of the system's application log through Quillmark
// and logs the outcome. Nothing happens when Quillmark is not installed.
void RegisterEventSource(const std::string& source_name);

}  // namespace trimly
