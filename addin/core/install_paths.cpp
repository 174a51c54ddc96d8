/*
 * Finds the add-in's load folder from the module holding a local static, and the user's work root
 * through the platform.
 */
#include "addin/core/install_paths.h"

#include <filesystem>

#include "platform/com/com.h"

#include "platform/system/system.h"

namespace trimly {

std::string AddinFolder() {
    static int anchor;
    return std::filesystem::path(platform::com::module_path(&anchor)).parent_path().string();
}

std::string TempFolderPath() {
    return platform::system::temp_folder();
}

}  // namespace trimly
