#pragma once
// The filter expressions of Items.Find: "[Property] = 'value' and [Other] <> value".
// Comparisons ignore ASCII case, as the original object model's did.
#include <string>
#include <vector>

namespace mailhost {

class ItemImpl;

struct Condition {
    std::string property;
    bool equal = true;
    std::string value;
};

// The conditions of a filter; HostError DISP_E_EXCEPTION when it does not parse.
std::vector<Condition> parse_filter(const std::string& filter);

// True when the item meets every condition; HostError for a property a condition names
// that neither the item nor its user properties have.
bool meets(ItemImpl& item, const std::vector<Condition>& conditions);

}  // namespace mailhost
