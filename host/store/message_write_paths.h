#pragma once
// The two ways a message becomes its file's text: GMime's object tree, which takes every
// message, and a direct writer for the common shapes that gives GMime's very bytes
// without building the tree (message_write_direct.cpp). write_message tries the direct
// one first; the tests write messages both ways and compare.
#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/store/message.h"

namespace mailhost {

class FileContent;

// Spooled attachments left out while the message text is made, each as a line of its
// own that the file then gets the attachment's base64 text in place of. GMime encodes
// and filters byte by byte; a plain loop over whole groups of bytes is several times
// faster.
struct SpoolMarks {
    std::string token;  // random for each message written, so no text of it can hold it
    std::vector<std::shared_ptr<const FileContent>> files;
    std::string add(std::shared_ptr<const FileContent> file) {
        files.push_back(std::move(file));
        return token + std::to_string(files.size() - 1) + "\n";
    }
};

// What a message that has none gets as it is written.
struct WriteStamps {
    std::string date;
    std::string message_id;
};
// A fresh Date and Message-ID, made only where the message lacks them.
WriteStamps stamps_for(const MessageData& m);
// The top-level header fields as they are written: the message's, with the stamps where
// it lacks a Date or a Message-ID (in the place MessageData::set_header would put them).
std::vector<std::pair<std::string, std::string>> headers_with_stamps(const MessageData& m,
                                                                     const WriteStamps& stamps);

// What both ways share: the value of a named property's header field, and which fields
// hold addresses.
std::string named_property_value(const NamedProperty& p);
bool is_address_field(std::string_view name);

// The message's text as GMime writes it (spooled attachments as their marks when `marks`
// is given), led by a field of ours when a kept field would come first.
std::string gmime_message_text(const MessageData& m, const WriteStamps& stamps, SpoolMarks* marks);
// The same bytes without GMime (boundaries aside, which are random either way); nothing
// when the message has a shape this writer is not sure to write as GMime does.
std::optional<std::string> direct_message_text(const MessageData& m, const WriteStamps& stamps,
                                               SpoolMarks* marks);
// The text with each multipart boundary, in the order they are declared, named B0B, B1B,
// ...: what two writes of one message share, their boundaries being random.
std::string with_numbered_boundaries(std::string text);
// Writes `text` to `fd` with each mark replaced by its file's base64 text; HostError when
// it cannot be written.
void write_with_spooled(int fd, std::string_view text, const SpoolMarks& marks);

}  // namespace mailhost
