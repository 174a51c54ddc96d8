#pragma once
// The add-ins' buttons as a person at a terminal sees them: one line per bar of the
// explorer and of the active item window that holds any, each button with its
// caption, its state and whether it is shown.
#include <string>

#include "host/model/object_model.h"

namespace mailhost {

// Lines such as
//   explorer "Trimly" (shown): [Manage] <Trimly Tool> | [Results] <Trimly Results> | ...
//   window "Standard": [Trimly On] on <Trimly> | [Separate] <TrimlyCombine> | ...
// A button without a caption shows its tooltip in parentheses; a hidden one says so.
// Empty when no add-in has a button anywhere.
std::string describe_addin_bars(ApplicationImpl& app);

}  // namespace mailhost
