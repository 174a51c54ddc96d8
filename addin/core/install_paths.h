#pragma once
#include <string>

namespace trimly {

// The folder the add-in library was loaded from (no trailing '/'); the viewer and the
// message file are installed beside it.
std::string AddinFolder();

// The user's private work root, with its trailing '/'; the work folder is
// TempFolderPath() + "Ziptemp/". Empty when no safe folder can be had.
std::string TempFolderPath();

}  // namespace trimly
