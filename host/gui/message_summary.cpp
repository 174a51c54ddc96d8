/*
 * Gives a message file's size on disk, zero when the file cannot be read, and turns a byte count
 * into the short size text the lists show.
 */
#include "host/gui/message_summary.h"

#include <cstdio>
#include <system_error>

namespace mailhost::gui {

std::uint64_t file_size(const MessageFile& file) {
    std::error_code ec;
    const auto n = std::filesystem::file_size(file.path, ec);
    return ec ? 0 : n;
}

std::string size_text(std::uint64_t bytes) {
    char text[32];
    // Below 1 MiB sizes round up to whole KB, so 1 byte shows "1 KB" and 0 shows "0 KB"; 1536000
    // bytes shows "1.5 MB".
    if (bytes < 1024 * 1024)
        std::snprintf(text, sizeof text, "%llu KB",
                      static_cast<unsigned long long>((bytes + 1023) / 1024));
    else
        std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
    return text;
}

}  // namespace mailhost::gui
