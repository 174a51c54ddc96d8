#pragma once
// An entry's name as the list shows it: a run of blanks (or any blank other than one
// plain space) is counted out, so a name cannot push its real extension out of sight
// ("invoice.pdf" and sixty blanks and ".desktop" shows as "invoice.pdf [60 blanks] .desktop").
// The list keeps the real name; only what is shown changes.
#include <string>

namespace trimview {

std::string shown_entry_name(const std::string& name);

}  // namespace trimview
