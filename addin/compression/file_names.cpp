#include "addin/compression/file_names.h"

#include "platform/system/system.h"

namespace trimly {

std::string TempFolderPath() { return platform::system::temp_folder(); }

}  // namespace trimly
