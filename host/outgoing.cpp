/*
 * Prepares what a send hands over. Address lists are parsed with GMime into bare, deduplicated
 * addresses, and Cc, Bcc and Resent-* headers can be stripped. Copies of a message can be made
 * without the seals of link attachments, recursing into embedded messages. wire_copy combines
 * removing the seals with dropping Bcc.
 */
#include "host/outgoing.h"

#include <gmime/gmime.h>

#include <algorithm>
#include <memory>

#include "host/gobject_ptr.h"
#include "host/text_util.h"

namespace mailhost {

namespace {

// Header names are lowercased before the predicate sees them, so matching ignores case.
void erase_fields(MessageData& m, bool (*drop)(const std::string& lower_name)) {
    std::erase_if(m.headers, [&](const auto& h) { return drop(to_lower(h.first)); });
}

// Groups are flattened recursively. Non-mailbox entries, empty addresses and addresses with
// control characters are skipped, and a duplicate keeps its first position. Example: "a@x, G: a@x,
// b@y;" gives a@x, b@y.
void add_mailboxes(InternetAddressList* list, std::vector<std::string>& out) {
    const int n = list ? internet_address_list_length(list) : 0;
    for (int i = 0; i < n; ++i) {
        InternetAddress* a = internet_address_list_get_address(list, i);
        if (INTERNET_ADDRESS_IS_GROUP(a)) {
            add_mailboxes(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(a)), out);
            continue;
        }
        if (!INTERNET_ADDRESS_IS_MAILBOX(a)) continue;
        const char* addr = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a));
        if (!addr || !*addr) continue;
        const std::string address = addr;
        if (std::any_of(address.begin(), address.end(),
                        [](unsigned char c) { return c < 0x20 || c == 0x7f; }))
            continue;
        if (std::find(out.begin(), out.end(), address) == out.end()) out.push_back(address);
    }
}

void unseal(MessageData& m) {
    for (AttachmentData& a : m.attachments) {
        if (a.method == AttachMethod::Link) a.link_seal.clear();
        if (a.embedded) {
            // Copying a MessageData copies only the embedded shared pointer. The inner message is
            // therefore cloned before it is unsealed, or the source message's embedded item would
            // lose its seals too.
            auto inner = std::make_shared<MessageData>(*a.embedded);
            unseal(*inner);
            a.embedded = std::move(inner);
        }
    }
}

}  // namespace

void drop_received_addressing(MessageData& m) {
    erase_fields(m, [](const std::string& n) {
        return n == "cc" || n == "bcc" || n.starts_with("resent-");
    });
}

std::vector<std::string> recipient_addresses(const std::string& list) {
    ensure_gmime();
    std::vector<std::string> out;
    // adopt takes ownership of the parsed list. A null list, as from an unparsable string, yields
    // no addresses, because add_mailboxes treats null as empty.
    auto parsed =
        GRef<InternetAddressList>::adopt(internet_address_list_parse(nullptr, list.c_str()));
    add_mailboxes(parsed.get(), out);
    return out;
}

bool has_link_seals(const MessageData& m) {
    return std::any_of(m.attachments.begin(), m.attachments.end(), [](const AttachmentData& a) {
        // Stops at the first sealed link found at any depth.
        return (a.method == AttachMethod::Link && !a.link_seal.empty()) ||
               (a.embedded && has_link_seals(*a.embedded));
    });
}

MessageData without_link_seals(const MessageData& m) {
    MessageData out = m;
    unseal(out);
    return out;
}

MessageData wire_copy(const MessageData& m) {
    MessageData out = without_link_seals(m);
    erase_fields(out, [](const std::string& n) { return n == "bcc"; });
    return out;
}

}  // namespace mailhost
