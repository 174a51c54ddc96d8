#pragma once
#include <string>

namespace trimly {

// The folder the add-in library was loaded from (no trailing '/'); the viewer and the
// message file are installed beside it.
std::string AddinFolder();

}  // namespace trimly
