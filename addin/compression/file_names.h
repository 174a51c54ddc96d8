#pragma once
#include <string>

namespace trimly {

// The user's private work root, with its trailing '/'; the work folder is
// TempFolderPath() + "Ziptemp/". Empty when no safe folder can be had.
std::string TempFolderPath();

}  // namespace trimly
