#pragma once
// What a filter or a count looks at in a stored message, read without reading the
// message whole.
#include <optional>

#include "host/store/fsutil.h"
#include "host/store/message.h"

namespace mailhost {

struct MessageSummary {
    // The top-level header fields, our fields and the subject exactly as the full read
    // gives them; no body and no attachments.
    MessageData top;
    long attachments = 0;  // as the object model counts them
};

// Nothing when the file is not a message the full read accepts. Only the structure is
// read: the parser leaves part contents in the file.
std::optional<MessageSummary> read_message_summary(const fs::path& file);
// The same, with the stamp of the content it read, taken from the open file. Without
// `top_fields` only the attachments are counted (`top` stays empty) where the structure
// scan can count them: a count whose filter looks at nothing else reads no header.
std::optional<MessageSummary> read_message_summary(const fs::path& file, FileStamp& stamp,
                                                   bool top_fields = true);

}  // namespace mailhost
