#include "host/gui/message_summary.h"

#include <cstdio>
#include <system_error>

namespace mailhost::gui {

bool is_unread(const MessageFile& file) {
    if (file.path.parent_path().filename() == "new") return true;
    const std::string name = file.path.filename().string();
    const auto info = name.rfind(":2,");
    if (info == std::string::npos) return true;
    return name.find('S', info + 3) == std::string::npos;
}

std::uint64_t file_size(const MessageFile& file) {
    std::error_code ec;
    const auto n = std::filesystem::file_size(file.path, ec);
    return ec ? 0 : n;
}

std::string size_text(std::uint64_t bytes) {
    char text[32];
    if (bytes < 1024 * 1024)
        std::snprintf(text, sizeof text, "%llu KB",
                      static_cast<unsigned long long>((bytes + 1023) / 1024));
    else
        std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
    return text;
}

}  // namespace mailhost::gui
