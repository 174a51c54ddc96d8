/*
 * Turns Items.Find filter strings into a list of conditions and tests an item against them.
 * parse_filter scans by hand: a bracketed property, then = or <>, then a quoted or bare value,
 * with conditions joined by "and" in any case. meets reads each named property as text and
 * compares without ASCII case.
 */
#include "host/model/item_filter.h"

#include <cctype>

#include "host/model/object_model.h"
#include "host/store/text_util.h"

namespace mailhost {

using platform::HostError;

// Example: "[Subject] = 'It''s' and [Mileage]<>12" gives {Subject, equal, "It's"} and {Mileage,
// not equal, "12"}.
std::vector<Condition> parse_filter(const std::string& filter) {
    std::vector<Condition> out;
    size_t i = 0;
    auto skip = [&] {
        while (i < filter.size() && std::isspace(static_cast<unsigned char>(filter[i]))) ++i;
    };
    auto bad = [] {
        return HostError(th::DISP_E_EXCEPTION, "Cannot parse condition. Error at \"\".");
    };
    for (;;) {
        skip();
        // Every filter needs at least one condition, so an empty one throws.
        if (i >= filter.size() || filter[i] != '[') throw bad();
        const size_t close = filter.find(']', i);
        if (close == std::string::npos) throw bad();
        Condition c;
        // The property name is kept as written between the brackets, spaces included.
        c.property = filter.substr(i + 1, close - i - 1);
        i = close + 1;
        skip();
        if (filter.compare(i, 2, "<>") == 0) {
            c.equal = false;
            i += 2;
        } else if (i < filter.size() && filter[i] == '=') {
            ++i;
        } else {
            throw bad();
        }
        skip();
        if (i < filter.size() && (filter[i] == '\'' || filter[i] == '"')) {
            const char q = filter[i++];
            while (i < filter.size()) {
                // Inside a quoted value, a doubled quote character stands for one quote.
                if (filter[i] == q && i + 1 < filter.size() && filter[i + 1] == q) {
                    c.value += q;
                    i += 2;
                } else if (filter[i] == q) {
                    break;
                } else {
                    c.value += filter[i++];
                }
            }
            // An unterminated quote throws.
            if (i >= filter.size()) throw bad();
            ++i;
        } else {
            // A bare value runs to the next whitespace and may be empty, as in "[X]=".
            while (i < filter.size() && !std::isspace(static_cast<unsigned char>(filter[i])))
                c.value += filter[i++];
        }
        out.push_back(c);
        skip();
        if (i >= filter.size()) break;
        // "and" needs no space after it: "and[X]" is accepted.
        if (to_lower(filter.substr(i, 3)) != "and") throw bad();
        i += 3;
    }
    return out;
}

namespace {

// A fixed set of names is matched without ASCII case. Any other name is looked up as written among
// the item's named properties in kPublicStrings, and an unknown name throws.
std::string property_text(ItemImpl& item, const std::string& name) {
    const std::string n = to_lower(name);
    if (n == "subject") return item.Subject();
    if (n == "messageclass") return item.MessageClass();
    if (n == "billinginformation") return item.BillingInformation();
    if (n == "mileage") return item.Mileage();
    if (n == "body") return item.Body();
    if (n == "to") return item.To();
    if (n == "entryid") return item.EntryID();
    if (n == "sentonbehalfofname") return item.SentOnBehalfOfName();
    if (const NamedProperty* p = item.data().find_named(name, kPublicStrings))
        return p->value.as_text();
    throw HostError(th::DISP_E_EXCEPTION,
                    "The property \"" + name + "\" in the condition is not valid.");
}

}  // namespace

bool meets(ItemImpl& item, const std::vector<Condition>& conditions) {
    for (const Condition& c : conditions)
        if (iequals(property_text(item, c.property), c.value) != c.equal) return false;
    return true;
}

}  // namespace mailhost
