#pragma once
// What a send hands to the mail program: the recipients the item names, and the
// message with nothing of the host's or of earlier deliveries that must not travel.
#include <string>
#include <vector>

#include "host/message.h"

namespace mailhost {

// The fields a new send does not carry: the addressing a received message came with
// (Cc and Bcc name people this host does not send to; Resent-* tell of an earlier
// delivery), so a reply-all or a later hand-over cannot reach them either.
void drop_received_addressing(MessageData& m);

// The bare addresses of an address list ("Bob <b@x.org>, c@y.org" -> b@x.org, c@y.org),
// members of groups included; an address with a control character is left out.
std::vector<std::string> recipient_addresses(const std::string& list);

// The message without the seals of the host's links, in embedded items too: for a copy
// that is written where it can go anywhere.
MessageData without_link_seals(const MessageData& m);
// Whether the message or an item embedded in it holds a sealed link.
bool has_link_seals(const MessageData& m);

// The copy that leaves the host: without Bcc and without the seals of the host's own
// links (in embedded items too), which are worth nothing outside and must not come back.
MessageData wire_copy(const MessageData& m);

}  // namespace mailhost
