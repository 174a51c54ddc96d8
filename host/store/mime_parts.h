#pragma once
// What a leaf part of a parsed message is to the object model; shared by the message
// reader and the folder counts, so both count attachments alike.
#include <gmime/gmime.h>

#include <cstdint>

namespace mailhost {

enum class PartRole { Body, HtmlBody, Attachment };

// The first text/plain (text/html) leaf that is neither an attachment nor named is the
// body (HTML body); every other leaf is an attachment.
PartRole role_of_leaf(GMimeObject* leaf, bool have_body, bool have_html);

// True when the file open at `fd` (`size` bytes) begins as a message: its first line,
// after a leading "From " line, is a header field. Reads the start of the file with
// pread, so the descriptor's offset stays where it was; `error` is the errno when
// it cannot be read.
bool file_begins_with_header(int fd, std::uint64_t size, int& error);

struct MessageData;
// A message's top-level header fields, our fields and its subject, without its parts.
MessageData top_headers_of(GMimeMessage* msg);

}  // namespace mailhost
