#pragma once
// What the lists show of a message without opening it further: read or not, size,
// and texts for the columns.
#include <cstdint>
#include <string>

#include "host/store/store.h"

namespace mailhost::gui {

std::uint64_t file_size(const MessageFile& file);
// "12 KB", "1.4 MB", as mail programs show sizes.
std::string size_text(std::uint64_t bytes);

}  // namespace mailhost::gui
