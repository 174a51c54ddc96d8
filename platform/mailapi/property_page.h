#pragma once
// A page of the host's Options dialog: the object an add-in names by ProgID in
// PropertyPages.Add. The host creates it by that ProgID when its dialog opens and
// shows the page's form inside it; the page writes its own values on its OK.
#include "platform/forms/form.h"

namespace trimly::host {

class PropertyPage {
  public:
    static constexpr const char* kInterfaceId = "Trimly.PropertyPage";
    virtual ~PropertyPage() = default;
    virtual platform::forms::Form& PageForm() = 0;
};

}  // namespace trimly::host
