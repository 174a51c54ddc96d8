#pragma once
// What tells a message held in memory from the one stored: a message is written back
// only when this changed, so mail that nobody edited keeps its file's bytes.
#include <string>

#include "host/store/message.h"

namespace mailhost {

// Everything the object model and CDO can change on a message, as one text (attachment
// contents are set only when an attachment is added, which gives it a new key).
std::string edit_state(const MessageData& m);

}  // namespace mailhost
