/*
 * Decides whether a folder's store may be managed, using the store's support mask, the store ID of
 * the default Inbox and the store's provider name. Public folders are refused first. A folder in
 * the Inbox's store counts as default, as it also does when the Inbox cannot be read or the
 * folder's ID is empty. Any other store with a provider other than Exchange is OtherStore;
 * everything else is Refused.
 */
#include "addin/folders/store_check.h"

#include "platform/base/resume.h"

namespace trimly {

using platform::step;
namespace cdo = host::cdo;

StoreVerdict CheckFolderStore(ModuleState& state, host::Folder& folder) {
    std::string store_id;
    step([&] { store_id = folder.StoreID(); });
    std::shared_ptr<cdo::InfoStore> store;
    step([&] { store = state.objSession->GetInfoStore(store_id); });
    long mask = 0;
    if (store)
        step([&] { mask = store->Fields()->Item(cdo::PR_STORE_SUPPORT_MASK)->Value().as_long(); });
    if (mask & cdo::STORE_PUBLIC_FOLDERS) return StoreVerdict::Refused;
    std::string inbox_store;
    bool read = !step([&] {
        inbox_store =
            state.objApp->GetNamespace("MAPI")->GetDefaultFolder(host::olFolderInbox)->StoreID();
    });
    // A failed read of the Inbox's store ID counts as the default store rather than a refusal.
    if (!read || store_id.empty() || store_id == inbox_store) return StoreVerdict::DefaultStore;
    std::string provider;
    if (store) step([&] { provider = store->ProviderName(); });
    // An empty provider name, as when the store was not opened, falls through to Refused.
    if (!provider.empty() && provider != "Microsoft Exchange Server")
        return StoreVerdict::OtherStore;
    return StoreVerdict::Refused;
}

}  // namespace trimly
