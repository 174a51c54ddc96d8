// CDO folders and information stores: their fields, subfolders and messages.
#include "host/cdo/cdo_objects.h"
#include "host/store/text_util.h"

namespace mailhost {

using platform::HostError;
using platform::Variant;

namespace {

// Gives a folder node two tags: its container class, which is not found when empty, and its
// display name; any other tag raises not found.
struct FolderSource : FieldSource {
    MailStore* store;
    FolderNode* node;
    FolderSource(MailStore* s, FolderNode* n) : store(s), node(n) {}
    Variant tag(long t) override {
        switch (t) {
            case cdo::PR_CONTAINER_CLASS:
                if (node->container_class.empty()) cdo_not_found();
                return Variant(node->container_class);
            case cdo::PR_DISPLAY_NAME:
                return Variant(node->name);
            default:
                cdo_not_found();
        }
    }
};

// Declared early so that CdoFoldersImpl::Item, defined after CdoFolderImpl, can construct it.
class CdoFolderImpl;

// Covers only the direct children of one node; store_ and node_ are not owned here, so the store
// and node must outlive the collection.
class CdoFoldersImpl : public cdo::Folders {
  public:
    CdoFoldersImpl(std::shared_ptr<ApplicationImpl> app, MailStore* store, FolderNode* node)
        : app_(std::move(app)), store_(store), node_(node) {}
    long Count() override { return static_cast<long>(node_->children.size()); }
    std::shared_ptr<cdo::Folder> Item(long index) override;

  private:
    std::shared_ptr<ApplicationImpl> app_;
    MailStore* store_;
    FolderNode* node_;
};

class CdoFolderImpl : public cdo::Folder {
  public:
    CdoFolderImpl(std::shared_ptr<ApplicationImpl> app, MailStore* store, FolderNode* node)
        : app_(std::move(app)), store_(store), node_(node) {}
    std::string ID() const override { return node_->id; }
    std::string StoreID() const override { return store_->info().id; }
    std::string Name() const override { return node_->name; }
    std::shared_ptr<cdo::Fields> Fields() override {
        return make_fields(std::make_shared<FolderSource>(store_, node_));
    }
    std::shared_ptr<cdo::Messages> Messages() override {
        // Messages and HiddenMessages both call make_cdo_messages and differ only in the final
        // flag.
        return make_cdo_messages(app_, store_, node_, false);
    }
    std::shared_ptr<cdo::Messages> HiddenMessages() override {
        return make_cdo_messages(app_, store_, node_, true);
    }
    std::shared_ptr<cdo::Folders> Folders() override {
        return std::make_shared<CdoFoldersImpl>(app_, store_, node_);
    }

  private:
    std::shared_ptr<ApplicationImpl> app_;
    MailStore* store_;
    FolderNode* node_;
};

std::shared_ptr<cdo::Folder> CdoFoldersImpl::Item(long index) {
    // The index is 1-based; a value out of range raises invalid parameter, not not-found.
    if (index < 1 || index > Count()) cdo_bad_parameter();
    return std::make_shared<CdoFolderImpl>(app_, store_,
                                           node_->children[static_cast<size_t>(index - 1)].get());
}

// Gives a store two tags: its support mask and its display name; any other tag raises not found.
struct StoreSource : FieldSource {
    MailStore* store;
    explicit StoreSource(MailStore* s) : store(s) {}
    Variant tag(long t) override {
        switch (t) {
            case cdo::PR_STORE_SUPPORT_MASK:
                // The mask is cast to a 32-bit integer before it goes into the Variant.
                return Variant(static_cast<std::int32_t>(store->info().support_mask));
            case cdo::PR_DISPLAY_NAME:
                return Variant(store->info().display_name);
            default:
                cdo_not_found();
        }
    }
};

class InfoStoreImpl : public cdo::InfoStore {
  public:
    InfoStoreImpl(std::shared_ptr<ApplicationImpl> app, MailStore* store)
        : app_(std::move(app)), store_(store) {}
    std::string ID() const override { return store_->info().id; }
    std::string Name() const override { return store_->info().display_name; }
    std::string ProviderName() const override { return store_->info().provider; }
    std::shared_ptr<cdo::Fields> Fields() override {
        return make_fields(std::make_shared<StoreSource>(store_));
    }
    std::shared_ptr<cdo::Folder> RootFolder() override {
        // Each call wraps the store's root node in a new folder object; the node itself is shared,
        // not copied.
        return std::make_shared<CdoFolderImpl>(app_, store_, &store_->root());
    }

  private:
    std::shared_ptr<ApplicationImpl> app_;
    MailStore* store_;
};

}  // namespace

// Lets other files build a CDO folder for any node without seeing CdoFolderImpl, which is in the
// anonymous namespace.
std::shared_ptr<cdo::Folder> make_cdo_folder(std::shared_ptr<ApplicationImpl> app, MailStore* store,
                                             FolderNode* node) {
    return std::make_shared<CdoFolderImpl>(std::move(app), store, node);
}

std::shared_ptr<cdo::InfoStore> make_info_store(std::shared_ptr<ApplicationImpl> app,
                                                MailStore* store) {
    return std::make_shared<InfoStoreImpl>(std::move(app), store);
}

}  // namespace mailhost
