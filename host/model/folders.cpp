// Folders, their subfolder collections and the items of a folder.
#include "host/model/item_filter.h"
#include "host/model/object_model.h"
#include "host/store/text_util.h"

namespace mailhost {

using platform::HostError;
using platform::Variant;

namespace {

// With a null node, this lists the stores themselves: Count is the number of stores, and Item(i)
// gives store i's root folder.
class FoldersImpl : public th::Folders {
  public:
    // node null: the top folders of every store.
    FoldersImpl(std::shared_ptr<ApplicationImpl> app, MailStore* store, FolderNode* node)
        : app_(std::move(app)), store_(store), node_(node) {}
    long Count() override {
        return node_ ? static_cast<long>(node_->children.size())
                     : static_cast<long>(app_->profile().stores().size());
    }
    std::shared_ptr<th::Folder> Item(long index) override {
        // 1-based; out of range throws DISP_E_EXCEPTION.
        if (index < 1 || index > Count())
            throw HostError(th::DISP_E_EXCEPTION, "Array index out of bounds.");
        const auto i = static_cast<size_t>(index - 1);
        if (!node_) {
            MailStore* s = app_->profile().stores()[i].get();
            return app_->folder(s, &s->root());
        }
        return app_->folder(store_, node_->children[i].get());
    }
    std::shared_ptr<th::Folder> Item(const std::string& name) override {
        // A linear search through Item(i), comparing names without ASCII case. Each candidate
        // folder object is fetched on the way.
        for (long i = 1; i <= Count(); ++i) {
            auto f = Item(i);
            if (iequals(f->Name(), name)) return f;
        }
        throw HostError(th::MAPI_E_NOT_FOUND,
                        "The operation failed. An object could not be found.");
    }
    std::shared_ptr<th::Folder> Add(const std::string& name) override {
        // Folders cannot be added at the top level, which lists stores.
        if (!node_) not_supported("Add");
        // A new subfolder takes its parent's container class, or IPF.Note when the parent has
        // none.
        const std::string cls =
            node_->container_class.empty() ? "IPF.Note" : node_->container_class;
        return app_->folder(store_, &store_->add_folder(*node_, name, cls));
    }

  private:
    std::shared_ptr<ApplicationImpl> app_;
    MailStore* store_;
    FolderNode* node_;
};

// The folder's messages are read on first use and cached for the life of this view. Files added to
// the folder later are not seen by this object.
class ItemsImpl : public th::Items {
  public:
    ItemsImpl(std::shared_ptr<ApplicationImpl> app, MailStore* store, FolderNode* node)
        : app_(std::move(app)), store_(store), node_(node) {}
    long Count() override { return static_cast<long>(load().size()); }
    std::shared_ptr<th::Item> Item(long index) override {
        auto& list = load();
        if (index < 1 || index > static_cast<long>(list.size()))
            throw HostError(th::DISP_E_EXCEPTION, "Array index out of bounds.");
        return list[static_cast<size_t>(index - 1)];
    }
    std::shared_ptr<th::Item> Add(const std::string& message_class) override {
        // With no class given, the folder's kind decides, e.g. IPF.Contact gives IPM.Contact.
        const std::string cls =
            message_class.empty() ? default_message_class(node_->container_class) : message_class;
        return app_->new_item(cls, store_, node_);
    }
    std::shared_ptr<th::Item> Find(const std::string& filter) override {
        // The filter is parsed before any item is loaded, so a malformed filter throws even on an
        // empty folder.
        const auto conditions = parse_filter(filter);
        // Returns the first item in load order that meets every condition, or null.
        for (auto& item : load())
            if (meets(*item, conditions)) return item;
        return nullptr;
    }

  private:
    std::vector<std::shared_ptr<ItemImpl>>& load() {
        if (!loaded_) {
            for (const MessageFile& f : store_->list(*node_, false))
                if (auto item = app_->item_for(store_, node_, f)) items_.push_back(item);
            loaded_ = true;
        }
        return items_;
    }
    std::shared_ptr<ApplicationImpl> app_;
    MailStore* store_;
    FolderNode* node_;
    bool loaded_ = false;
    std::vector<std::shared_ptr<ItemImpl>> items_;
};

}  // namespace

std::shared_ptr<th::Folder> FolderImpl::Parent() {
    // A root folder has no parent.
    if (!node_->parent) return nullptr;
    return app_->folder(store_, node_->parent);
}
std::shared_ptr<th::Folders> FolderImpl::Folders() {
    return std::make_shared<FoldersImpl>(app_, store_, node_);
}
std::shared_ptr<th::Items> FolderImpl::Items() {
    return std::make_shared<ItemsImpl>(app_, store_, node_);
}

std::shared_ptr<th::Folders> make_store_folders(std::shared_ptr<ApplicationImpl> app) {
    // Lists every store's root folder.
    return std::make_shared<FoldersImpl>(std::move(app), nullptr, nullptr);
}

}  // namespace mailhost
