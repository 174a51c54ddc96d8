// User properties: the named properties of the public-strings set an item carries.
#include "host/model/object_model.h"
#include "host/store/text_util.h"

namespace mailhost {

using platform::HostError;
using platform::Variant;

namespace {

// Holds only the item and a name, so each access looks the property up again. A handle to a
// property that was deleted after the handle was made throws MAPI_E_NOT_FOUND instead of reading
// stale data.
class UserPropertyImpl : public th::UserProperty {
  public:
    UserPropertyImpl(std::shared_ptr<ItemImpl> item, std::string name)
        : item_(std::move(item)), name_(std::move(name)) {}
    std::string Name() const override { return prop().name; }
    Variant Value() const override { return prop().value; }
    // Writes into the item's in-memory named property; nothing is saved here.
    void set_Value(const Variant& v) override { prop().value = v; }

  private:
    NamedProperty& prop() const {
        NamedProperty* p = item_->data().find_named(name_, kPublicStrings);
        if (!p) throw HostError(th::MAPI_E_NOT_FOUND, "The property has been deleted.");
        return *p;
    }
    std::shared_ptr<ItemImpl> item_;
    std::string name_;
};

class UserPropertiesImpl : public th::UserProperties {
  public:
    explicit UserPropertiesImpl(std::shared_ptr<ItemImpl> item) : item_(std::move(item)) {}
    long Count() const override { return static_cast<long>(mine().size()); }
    // Indexes are 1-based: Item(1) is list[0]. The list is rebuilt on every call, so an index
    // refers to the item's public-strings properties as they stand now, in their stored order.
    std::shared_ptr<th::UserProperty> Item(long index) override {
        auto list = mine();
        if (index < 1 || index > static_cast<long>(list.size()))
            throw HostError(th::DISP_E_EXCEPTION, "Array index out of bounds.");
        return std::make_shared<UserPropertyImpl>(item_, list[static_cast<size_t>(index - 1)]);
    }
    std::shared_ptr<th::UserProperty> Item(const std::string& name) override {
        auto p = Find(name);
        if (!p)
            throw HostError(th::DISP_E_EXCEPTION, "The property \"" + name + "\" does not exist.");
        return p;
    }
    // Returns null instead of throwing; Item(name) turns that null into an error.
    std::shared_ptr<th::UserProperty> Find(const std::string& name) override {
        if (!item_->data().find_named(name, kPublicStrings)) return nullptr;
        return std::make_shared<UserPropertyImpl>(item_, name);
    }
    std::shared_ptr<th::UserProperty> Add(const std::string& name) override {
        if (name.empty())
            throw HostError(platform::err::kInvalidProcedureCall,
                            "Invalid procedure call or argument");
        // Adding a name that already exists keeps its value and returns a handle to it. A new
        // property starts as an empty string.
        if (!item_->data().find_named(name, kPublicStrings))
            item_->data().named.push_back({kPublicStrings, name, Variant(std::string())});
        return std::make_shared<UserPropertyImpl>(item_, name);
    }

  private:
    // Filters on canonical_propset of each entry rather than its raw set. Find and Add instead
    // pass kPublicStrings to find_named.
    std::vector<std::string> mine() const {
        std::vector<std::string> out;
        for (const auto& p : item_->data().named)
            if (canonical_propset(p.propset) == kPublicStrings) out.push_back(p.name);
        return out;
    }
    std::shared_ptr<ItemImpl> item_;
};

}  // namespace

std::shared_ptr<th::UserProperties> make_user_properties(std::shared_ptr<ItemImpl> item) {
    return std::make_shared<UserPropertiesImpl>(std::move(item));
}

}  // namespace mailhost
