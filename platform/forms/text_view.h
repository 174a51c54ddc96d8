#pragma once
// A form drawn as text: what the terminal shows and what the scripted renderer keeps
// as its transcript. A password box shows its mask, never its text.
#include <iosfwd>

#include "platform/forms/form.h"

namespace platform::forms {

void draw_form(const Form& form, std::ostream& out);

}  // namespace platform::forms
