#include "eventlog/system_error_text.h"

#include <string_view>

#include "platform/registry/registry.h"

namespace quillmark {

namespace {

// Codes the event writer leaves that the registry never does.
const char* writer_text(long code) {
    switch (code) {
        case 3:
            return "The system cannot find the path specified.";
        case 4:
            return "The system cannot open the file.";
        case 31:
            return "A device attached to the system is not functioning.";
        case 206:
            return "The filename or extension is too long.";
        case 1225:
            return "The remote computer refused the network connection.";
        case 1460:
            return "This operation returned because the timeout period expired.";
        case 1722:
            return "The RPC server is unavailable.";
    }
    return nullptr;
}

}  // namespace

std::string SystemErrorText(long code) {
    if (const char* text = writer_text(code)) return text;
    std::string text = platform::registry::error_text(static_cast<platform::registry::LONG>(code));
    // The registry names codes it does not know; the system has no message for them.
    if (text.rfind("Unknown error", 0) == 0) return {};
    // Messages come with a line break at the end; callers append them to their own text.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

}  // namespace quillmark
