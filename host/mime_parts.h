#pragma once
// What a leaf part of a parsed message is to the object model; shared by the message
// reader and the folder counts, so both count attachments alike.
#include <gmime/gmime.h>

namespace mailhost {

enum class PartRole { Body, HtmlBody, Attachment };

// The first text/plain (text/html) leaf that is neither an attachment nor named is the
// body (HTML body); every other leaf is an attachment.
PartRole role_of_leaf(GMimeObject* leaf, bool have_body, bool have_html);

struct MessageData;
// A message's top-level header fields, our fields and its subject, without its parts.
MessageData top_headers_of(GMimeMessage* msg);

}  // namespace mailhost
