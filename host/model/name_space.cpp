// The MAPI namespace: default folders and finding items and folders by their ids.
#include "host/model/object_model.h"
#include "host/store/text_util.h"

namespace mailhost {

using platform::HostError;

namespace {

// Looks items and folders up over the profile's stores, answering with the first store that
// matches and throwing MAPI_E_NOT_FOUND when none does.
class NameSpaceImpl : public th::NameSpace {
  public:
    explicit NameSpaceImpl(std::shared_ptr<ApplicationImpl> app) : app_(std::move(app)) {}
    std::shared_ptr<th::Folder> GetDefaultFolder(int type) override {
        auto f = app_->default_folder(type);
        if (!f)
            throw HostError(th::MAPI_E_NOT_FOUND,
                            "The operation failed. An object could not be found.");
        return f;
    }
    std::shared_ptr<th::Item> GetItemFromID(const std::string& entry_id,
                                            const std::string& store_id) override {
        for (auto& store : app_->profile().stores()) {
            // An empty store_id searches every store; otherwise only stores whose id equals it
            // ignoring case (iequals), so "ABC" and "abc" pick the same store.
            if (!store_id.empty() && !iequals(store->info().id, store_id)) continue;
            auto loc = store->parse_entry_id(entry_id);
            // An entry id this store cannot parse, or one it marks hidden, is skipped rather than
            // failing, so later stores still get a try.
            if (!loc || loc->hidden) continue;
            // A missing file and an unreadable one (item_for returns null) both fall through to
            // the next store.
            if (auto file = store->find(*loc->folder, false, loc->unique))
                if (auto item = app_->item_for(store.get(), loc->folder, *file)) return item;
        }
        throw HostError(th::MAPI_E_NOT_FOUND,
                        "The operation failed. An object could not be found.");
    }
    std::shared_ptr<th::Folder> GetFolderFromID(const std::string& entry_id,
                                                const std::string& store_id) override {
        for (auto& store : app_->profile().stores()) {
            if (!store_id.empty() && !iequals(store->info().id, store_id)) continue;
            if (FolderNode* node = store->find_folder(entry_id))
                return app_->folder(store.get(), node);
        }
        throw HostError(th::MAPI_E_NOT_FOUND,
                        "The operation failed. An object could not be found.");
    }
    // Each call builds a new collection over the top folders of every store.
    std::shared_ptr<th::Folders> Folders() override { return make_store_folders(app_); }

  private:
    std::shared_ptr<ApplicationImpl> app_;
};

}  // namespace

std::shared_ptr<th::NameSpace> make_name_space(std::shared_ptr<ApplicationImpl> app) {
    return std::make_shared<NameSpaceImpl>(std::move(app));
}

}  // namespace mailhost
