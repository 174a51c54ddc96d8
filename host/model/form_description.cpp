// An item's form: its hidden flag and publishing it to the personal forms library.
#include <filesystem>

#include "host/model/object_model.h"
#include "host/store/text_util.h"

namespace mailhost {

using platform::HostError;
using platform::Variant;

namespace {

// Wraps one item; the form's name is the item's message class.
class FormDescriptionImpl : public th::FormDescription {
  public:
    explicit FormDescriptionImpl(std::shared_ptr<ItemImpl> item) : item_(std::move(item)) {}
    std::string Name() const override { return item_->MessageClass(); }
    // Hidden is stored in the item's "form-hidden" field as "1", and cleared to empty.
    bool Hidden() const override { return item_->data().field("form-hidden") == "1"; }
    void set_Hidden(bool v) override { item_->data().set_field("form-hidden", v ? "1" : ""); }
    void PublishForm(int registry) override {
        // Only the personal or default registry is accepted.
        if (registry != th::olPersonalRegistry && registry != th::olDefaultRegistry)
            throw HostError(platform::err::kInvalidProcedureCall,
                            "Only the personal forms library is kept by this host.");
        // The personal forms library: one message file per form class.
        const auto dir = item_->app().profile().dir() / "forms" / "personal";
        std::filesystem::create_directories(dir);
        // The file name is the message class with spaces percent-encoded, plus ".eml". Publishing
        // a class again writes to the same file name.
        const std::string name = percent_encode(Name(), " ") + ".eml";
        durable_write(dir / ("." + name + "." + maildir_unique()), dir / name,
                      write_message(item_->data()));
    }

  private:
    std::shared_ptr<ItemImpl> item_;
};

}  // namespace

std::shared_ptr<th::FormDescription> make_form_description(std::shared_ptr<ItemImpl> item) {
    return std::make_shared<FormDescriptionImpl>(std::move(item));
}

}  // namespace mailhost
