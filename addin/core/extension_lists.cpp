/*
 * Reads the user's Level 1 extension list, writing the fallback list into it when empty, and
 * appends the platform's launchers.
 */
#include "addin/core/extension_lists.h"

#include "addin/core/setting_names.h"
#include "addin/core/settings.h"

namespace trimly {

std::string ReadLevel1List() {
    std::string list = ReadUserSetting(setting::kBlock).as_text();
    if (list.empty()) {
        list = kFallbackLevel1List;
        WriteUserSetting(setting::kBlock, Variant(list), REG_SZ);
    }
    return MergedList(std::move(list), kPlatformLevel1List);
}

}  // namespace trimly
