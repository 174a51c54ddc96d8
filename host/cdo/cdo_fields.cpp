// CDO fields: tagged properties of messages, attachments, folders and stores, and the
// named properties of messages; and the errors CDO's objects raise.
#include "host/cdo/cdo_objects.h"
#include "host/store/text_util.h"

namespace mailhost {

using platform::HostError;
using platform::Variant;

namespace {

// Integer and Long both become a long, Boolean a bool, and Date a date; every other class,
// including unknown ones, becomes text.
Variant convert(const Variant& v, int value_class) {
    switch (value_class) {
        case cdo::vbInteger:
        case cdo::vbLong:
            return Variant(v.as_long());
        case cdo::vbBoolean:
            return Variant(v.as_bool());
        case cdo::vbDate:
            return Variant(v.as_date());
        default:
            return Variant(v.as_text());
    }
}

// A field with an empty name is a tagged property, read through src_->tag; otherwise it is a named
// property, looked up by name and property set on each access.
class FieldImpl : public cdo::Field {
  public:
    FieldImpl(std::shared_ptr<FieldSource> src, long tag, std::string name, std::string propset)
        : src_(std::move(src)), tag_(tag), name_(std::move(name)), propset_(std::move(propset)) {}
    std::string Name() const override { return name_; }
    long ID() const override { return tag_; }
    Variant Value() const override {
        if (name_.empty()) return src_->tag(tag_);
        return prop().value;
    }
    void set_Value(const Variant& v) override {
        // Tagged fields are read-only: any write raises CALL_FAILED with the access-denied text.
        if (name_.empty())
            throw HostError(cdo::CdoE_CALL_FAILED,
                            "[Collaboration Data Objects - [E_ACCESSDENIED(80070005)]]");
        NamedProperty& p = prop();
        // An empty value is stored as it is; otherwise a property that now holds a Long converts v
        // to a long, and any other property takes v unchanged.
        p.value =
            v.is_empty() ? v : (p.value.kind() == Variant::Kind::Long ? Variant(v.as_long()) : v);
    }

  private:
    // Raises not found when the source has no message or the property has since gone.
    NamedProperty& prop() const {
        MessageData* m = src_->named();
        NamedProperty* p = m ? m->find_named(name_, propset_) : nullptr;
        if (!p) cdo_not_found();
        return *p;
    }
    std::shared_ptr<FieldSource> src_;
    long tag_;
    std::string name_;
    std::string propset_;
};

class FieldsImpl : public cdo::Fields {
  public:
    explicit FieldsImpl(std::shared_ptr<FieldSource> src) : src_(std::move(src)) {}
    long Count() const override {
        MessageData* m = src_->named();
        // Only named properties are counted; a source without a message reports 0, so tagged
        // properties cannot be reached by position.
        return m ? static_cast<long>(m->named.size()) : 0;
    }
    std::shared_ptr<cdo::Field> Item(long index_or_tag) override {
        // Numbers from 1 to Count pick a named property by position; any other number is taken as
        // a property tag. With 2 named properties, 2 gives the second, while a tag such as
        // PR_DISPLAY_NAME goes to src_->tag.
        if (index_or_tag >= 1 && index_or_tag <= Count()) {
            const NamedProperty& p = src_->named()->named[static_cast<size_t>(index_or_tag - 1)];
            return std::make_shared<FieldImpl>(src_, 0, p.name, p.propset);
        }
        src_->tag(index_or_tag);  // raises when the object has no such property
        return std::make_shared<FieldImpl>(src_, index_or_tag, "", "");
    }
    std::shared_ptr<cdo::Field> Item(const std::string& name) override {
        MessageData* m = src_->named();
        if (!m) cdo_not_found();
        // Names match without regard to case, and the first match wins whatever its property set.
        for (const NamedProperty& p : m->named)
            if (iequals(p.name, name))
                return std::make_shared<FieldImpl>(src_, 0, p.name, p.propset);
        cdo_not_found();
    }
    std::shared_ptr<cdo::Field> Add(const std::string& name, int value_class, const Variant& value,
                                    const std::string& propset_id) override {
        MessageData* m = src_->named();
        if (!m || name.empty()) cdo_bad_parameter();
        // An empty propset id defaults to kPublicStrings; other ids are put into canonical form,
        // so two spellings of one id reach the same property.
        const std::string ps =
            propset_id.empty() ? std::string(kPublicStrings) : canonical_propset(propset_id);
        Variant v = convert(value, value_class);
        // Adding a name and property set that already exist overwrites the value instead of adding
        // a duplicate.
        if (NamedProperty* p = m->find_named(name, ps)) {
            p->value = v;
        } else {
            m->named.push_back({ps, name, v});
        }
        return std::make_shared<FieldImpl>(src_, 0, name, ps);
    }
    // Adding by tag always fails with invalid parameter.
    std::shared_ptr<cdo::Field> Add(long, const Variant&) override { cdo_bad_parameter(); }

  private:
    std::shared_ptr<FieldSource> src_;
};

}  // namespace

// Each helper throws a HostError whose text copies the CDO message format with the matching MAPI
// or COM code.
[[noreturn]] void cdo_not_found() {
    throw HostError(cdo::CdoE_NOT_FOUND,
                    "[Collaboration Data Objects - [MAPI_E_NOT_FOUND(8004010F)]]");
}
[[noreturn]] void cdo_not_logged_on() {
    throw HostError(cdo::CdoE_NOT_LOGGED_ON,
                    "[Collaboration Data Objects - [E_NOT_LOGGED_ON(80040405)]]");
}
[[noreturn]] void cdo_bad_parameter() {
    throw HostError(cdo::CdoE_INVALID_PARAMETER,
                    "[Collaboration Data Objects - [E_INVALIDARG(80070057)]]");
}

std::shared_ptr<cdo::Fields> make_fields(std::shared_ptr<FieldSource> src) {
    return std::make_shared<FieldsImpl>(std::move(src));
}

}  // namespace mailhost
