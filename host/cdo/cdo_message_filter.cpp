// The filter of a CDO Messages collection: a message class and property conditions.
#include "host/cdo/cdo_objects.h"

#include <algorithm>

#include "host/store/text_util.h"

namespace mailhost {

using platform::HostError;
using platform::Variant;

namespace {

// Fields view over a shared FilterState: Count is the number of conditions added so far, lookups
// by index or name always raise not found, and the named form of Add always raises bad parameter.
class FilterFieldsImpl : public cdo::Fields {
  public:
    explicit FilterFieldsImpl(std::shared_ptr<FilterState> f) : f_(std::move(f)) {}
    long Count() const override { return static_cast<long>(f_->conditions.size()); }
    std::shared_ptr<cdo::Field> Item(long) override { cdo_not_found(); }
    std::shared_ptr<cdo::Field> Item(const std::string&) override { cdo_not_found(); }
    std::shared_ptr<cdo::Field> Add(const std::string&, int, const Variant&,
                                    const std::string&) override {
        cdo_bad_parameter();
    }
    // Only attachment presence, message class and subject are accepted as conditions. Repeats are
    // appended rather than replaced, so two subject conditions with different values leave no
    // message passing. No Field object is returned.
    std::shared_ptr<cdo::Field> Add(long tag, const Variant& value) override {
        if (tag != cdo::PR_HASATTACH && tag != cdo::PR_MESSAGE_CLASS && tag != cdo::PR_SUBJECT)
            cdo_bad_parameter();
        f_->conditions.emplace_back(tag, value);
        return nullptr;
    }

  private:
    std::shared_ptr<FilterState> f_;
};

class FilterImpl : public cdo::MessageFilter {
  public:
    explicit FilterImpl(std::shared_ptr<FilterState> f) : f_(std::move(f)) {}
    std::string Type() const override { return f_->type; }
    void set_Type(const std::string& v) override { f_->type = v; }
    // Each Fields object shares this filter's state, so conditions added through it change the
    // filter itself.
    std::shared_ptr<cdo::Fields> Fields() override {
        return std::make_shared<FilterFieldsImpl>(f_);
    }

  private:
    std::shared_ptr<FilterState> f_;
};

}  // namespace

// An empty type passes any message class. Otherwise the class must equal the type ignoring case,
// so "ipm.note" passes a type of "IPM.Note". Each condition must then hold: attachment presence is
// compared as booleans, and the other tags as text ignoring case.
bool FilterState::passes(FieldSource& m) const {
    if (!type.empty() && !iequals(m.tag(cdo::PR_MESSAGE_CLASS).as_text(), type)) return false;
    for (const auto& [tag, value] : conditions) {
        Variant have = m.tag(tag);
        if (tag == cdo::PR_HASATTACH ? have.as_bool() != value.as_bool()
                                     : !iequals(have.as_text(), value.as_text()))
            return false;
    }
    return true;
}

// True when no class is required and every condition is about attachments, which includes a filter
// with no conditions at all.
bool FilterState::attachments_only() const {
    return type.empty() && std::all_of(conditions.begin(), conditions.end(),
                                       [](const auto& c) { return c.first == cdo::PR_HASATTACH; });
}

std::shared_ptr<cdo::MessageFilter> make_message_filter(std::shared_ptr<FilterState> filter) {
    return std::make_shared<FilterImpl>(std::move(filter));
}

}  // namespace mailhost
