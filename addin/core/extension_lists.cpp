#include "addin/core/extension_lists.h"

#include "addin/core/settings.h"

namespace trimly {

std::string ReadLevel1List() {
    std::string list = ReadUserSetting("Block").as_text();
    if (list.empty()) {
        list = kFallbackLevel1List;
        WriteUserSetting("Block", Variant(list), REG_SZ);
    }
    return MergedList(std::move(list), kPlatformLevel1List);
}

}  // namespace trimly
