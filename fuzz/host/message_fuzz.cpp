// A message file as the host reads it: when the reader takes it, the writer's version of
// it is taken again, with the same bodies and attachments.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/store/message.h"
#include "host/store/text_util.h"

namespace {

using mailhost::AttachmentData;
using mailhost::MessageData;

[[noreturn]] void fail(const std::string& what, const std::string& written) {
    std::fprintf(stderr, "%s\n----\n", what.c_str());
    std::fwrite(written.data(), 1, written.size(), stderr);
    std::fputc('\n', stderr);
    std::abort();
}

// What the writer does to a name on purpose: a line break would start a header line.
std::string one_line(std::string s) {
    for (char& c : s)
        if (c == '\r' || c == '\n') c = ' ';
    return s;
}

std::string shown(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (c >= 32 && c < 127 && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        }
    }
    return out;
}

std::string listed(const MessageData& m) {
    std::string out = "[";
    for (const AttachmentData& x : m.attachments)
        out += " " + std::to_string(static_cast<int>(x.method)) + ":" + shown(x.file_name);
    return out + " ]";
}

// `rewritten`: b is a's rewrite, whose names the writer keeps on one line.
void compare(const MessageData& a, const MessageData& b, const std::string& written,
             bool rewritten = true) {
    if (a.body != b.body)
        fail("the body changed: " + shown(a.body) + " -> " + shown(b.body), written);
    if (a.html != b.html)
        fail("the HTML body changed: " + shown(a.html) + " -> " + shown(b.html), written);
    if (a.attachments.size() != b.attachments.size())
        fail("attachments came or went: " + listed(a) + " -> " + listed(b), written);
    for (std::size_t i = 0; i < a.attachments.size(); ++i) {
        const AttachmentData& x = a.attachments[i];
        const AttachmentData& y = b.attachments[i];
        if (x.method != y.method) fail("an attachment changed its kind", written);
        if ((rewritten ? one_line(x.file_name) : x.file_name) != y.file_name)
            fail("an attachment changed its name", written);
        if (x.method == mailhost::AttachMethod::Embedded) {
            // Its bytes carry a date made when they are asked for; what it holds counts.
            if (x.embedded && y.embedded) compare(*x.embedded, *y.embedded, written, rewritten);
        } else if (x.method != mailhost::AttachMethod::Link && x.content() != y.content()) {
            fail("an attachment changed its content", written);
        }
    }
}

// The same bytes in a file, read with the attachments left in it (as large messages
// are), read as they do from memory.
void compare_with_file(const MessageData& first, std::string_view bytes) {
    static const std::string path = [] {
        const char* dir = std::getenv("TMPDIR");
        return std::string(dir && *dir ? dir : "/tmp") + "/message_fuzz." +
               std::to_string(::getpid()) + ".eml";
    }();
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        const bool whole = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        if (std::fclose(f) != 0 || !whole) return;  // no room to try: not the reader's fault
    } else {
        return;
    }
    MessageData from_file;
    try {
        from_file = mailhost::parse_message_file(path, 0);
    } catch (const std::exception& e) {
        fail(std::string("read from its file, the message is refused: ") + e.what(),
             std::string(bytes));
    }
    compare(first, from_file, std::string(bytes), false);
    std::remove(path.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    MessageData first;
    try {
        first = mailhost::parse_message(bytes);
        for (const auto& a : first.attachments) (void)a.content();
    } catch (const mailhost::ParseError&) {
        return 0;  // left as it is, which is what the host does with it
    }
    compare_with_file(first, bytes);
    const std::string written = mailhost::write_message(first);
    if (!mailhost::starts_with_header(written)) fail("the written message is no message", written);
    MessageData again;
    try {
        again = mailhost::parse_message(written);
    } catch (const mailhost::ParseError& e) {
        fail(std::string("the written message cannot be read: ") + e.what(), written);
    }
    compare(first, again, written);
    return 0;
}
