#pragma once
// What the listing shows of a message from its BODYSTRUCTURE alone: its attachments by
// the host's rules (the first unnamed text/plain and text/html parts that are no
// attachment are the bodies; every other leaf is an attachment), with their names and sizes.
#include <string>
#include <vector>

#include "host/imap/imap_mailbox.h"
#include "host/imap/imap_response.h"

namespace mailhost::imap {

std::vector<AttachmentSummary> attachments_of(const Value& body_structure);

// A header text with its encoded words ("=?utf-8?q?...?=") decoded, as GMime reads them.
std::string decoded_header_text(const std::string& text);

}  // namespace mailhost::imap
