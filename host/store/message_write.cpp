// Writing messages: a MessageData becomes RFC 5322 text, attachments that lie in spool
// files streamed into it in base64. The direct writer takes the common shapes
// (message_write_direct.cpp); GMime's object tree here takes every other one, and is
// the form the direct writer copies byte for byte.
#include "host/store/message.h"

#include <fcntl.h>
#include <gmime/gmime.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "host/store/file_content.h"
#include "host/store/gobject_ptr.h"
#include "host/store/message_gmime.h"
#include "host/store/message_write_paths.h"
#include "host/store/store.h"
#include "host/store/text_util.h"
#include "platform/base/base64.h"
#include "platform/base/host_error.h"
#include "platform/base/posix.h"
#include "platform/base/write_error.h"

namespace mailhost {

std::string named_property_value(const NamedProperty& p) {
    using platform::Variant;
    int type = 8;
    std::string value;
    switch (p.value.kind()) {
        case Variant::Kind::Long:
            type = 3;
            value = std::to_string(*p.value.long_if());
            break;
        case Variant::Kind::Boolean:
            type = 11;
            value = p.value.as_bool() ? "1" : "0";
            break;
        case Variant::Kind::Date:
            type = 7;
            value = format_local_time(p.value.as_date());
            break;
        case Variant::Kind::Empty:
            type = 8;
            break;
        case Variant::Kind::Text:
            value = *p.value.text_if();
            break;
    }
    return "ps=" + p.propset + "; type=" + std::to_string(type) +
           "; name=" + percent_encode(p.name) + "; value=" + percent_encode(value);
}

bool is_address_field(std::string_view name) {
    std::string n = to_lower(name);
    if (n.starts_with("resent-")) n = n.substr(7);
    return n == "from" || n == "sender" || n == "reply-to" || n == "to" || n == "cc" || n == "bcc";
}

namespace {

GRef<GMimeObject> text_part(const char* subtype, const std::string& text) {
    auto tp = GRef<GMimeTextPart>::adopt(g_mime_text_part_new_with_subtype(subtype));
    g_mime_text_part_set_text(tp.get(), text.c_str());
    // GMime writes text with LF line ends and ends it with one, so a text with CR bytes
    // or without a final line break would change at every save; base64 keeps its bytes.
    if (!text.empty() && (text.back() != '\n' || text.find('\r') != std::string::npos))
        g_mime_part_set_content_encoding(GMIME_PART(tp.get()), GMIME_CONTENT_ENCODING_BASE64);
    return GRef<GMimeObject>::share(GMIME_OBJECT(tp.get()));
}

using HeaderList = std::vector<std::pair<std::string, std::string>>;

GRef<GMimeMessage> build(const MessageData& m, SpoolMarks* marks = nullptr,
                         const HeaderList* headers = nullptr);

void set_data(GMimePart* part, const std::string& bytes) {
    auto stream =
        GRef<GMimeStream>::adopt(g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size()));
    auto wrapper = GRef<GMimeDataWrapper>::adopt(
        g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
    g_mime_part_set_content(part, wrapper.get());
}

// A spooled attachment is read from its file as the message is written, never held
// whole in memory.
void set_content(GMimePart* part, const AttachmentData& a, SpoolMarks* marks) {
    // Read from a message: its encoded content goes again as it came, without being
    // decoded and encoded again when the encodings agree.
    if (auto parsed = std::dynamic_pointer_cast<const PartSource>(a.source())) {
        if (GMimeDataWrapper* encoded = parsed->encoded()) {
            g_mime_part_set_content(part, encoded);
            return;
        }
    }
    auto file = std::dynamic_pointer_cast<const FileContent>(a.source());
    if (file && marks) {
        // Its mark stands as the base64 text GMime would write, and is copied as it is.
        const std::string mark = marks->add(file);
        auto stream =
            GRef<GMimeStream>::adopt(g_mime_stream_mem_new_with_buffer(mark.data(), mark.size()));
        auto wrapper = GRef<GMimeDataWrapper>::adopt(
            g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_BASE64));
        g_mime_part_set_content(part, wrapper.get());
        return;
    }
    int fd = file ? file->reopen() : -1;
    if (fd < 0) {
        set_data(part, a.content());
        return;
    }
    auto stream = GRef<GMimeStream>::adopt(g_mime_stream_fs_new(fd));
    auto wrapper = GRef<GMimeDataWrapper>::adopt(
        g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
    g_mime_part_set_content(part, wrapper.get());
}

GRef<GMimeObject> attachment_part(const AttachmentData& a, bool inline_part, SpoolMarks* marks) {
    const std::string file_name = one_line(a.file_name);
    const std::string display_name = one_line(a.display_name);
    const std::string content_id = one_line(a.content_id);
    const std::string link_path = one_line(a.link_path);
    if (a.method == AttachMethod::Embedded) {
        auto inner = build(a.embedded ? *a.embedded : MessageData{}, marks);
        auto mp = GRef<GMimeMessagePart>::adopt(
            g_mime_message_part_new_with_message("rfc822", inner.get()));
        GMimeObject* obj = GMIME_OBJECT(mp.get());
        g_mime_object_set_disposition(obj, "attachment");
        if (!file_name.empty())
            g_mime_object_set_content_disposition_parameter(obj, "filename", file_name.c_str());
        if (!display_name.empty())
            g_mime_object_set_header(obj, "Content-Description", display_name.c_str(), nullptr);
        g_mime_object_set_header(obj, "X-Trimly-Attach-Method", "embedded", nullptr);
        return GRef<GMimeObject>::share(obj);
    }
    if (a.method == AttachMethod::Link && a.link_seal.empty() && !a.original_part.empty()) {
        auto stream = GRef<GMimeStream>::adopt(
            g_mime_stream_mem_new_with_buffer(a.original_part.data(), a.original_part.size()));
        auto parser = GRef<GMimeParser>::adopt(g_mime_parser_new_with_stream(stream.get()));
        if (GMimeObject* kept = g_mime_parser_construct_part(parser.get(), nullptr))
            return GRef<GMimeObject>::adopt(kept);
    }
    if (a.method == AttachMethod::Link) {
        auto part = GRef<GMimePart>::adopt(g_mime_part_new_with_type("message", "external-body"));
        GMimeObject* obj = GMIME_OBJECT(part.get());
        g_mime_object_set_disposition(obj, "attachment");
        if (!file_name.empty()) g_mime_part_set_filename(part.get(), file_name.c_str());
        // After the file name, which would take the "name" parameter for itself.
        GMimeContentType* ct = g_mime_object_get_content_type(obj);
        g_mime_content_type_set_parameter(ct, "access-type", "local-file");
        g_mime_content_type_set_parameter(ct, "name", link_path.c_str());
        if (!display_name.empty())
            g_mime_part_set_content_description(part.get(), display_name.c_str());
        g_mime_object_set_header(obj, "X-Trimly-Attach-Method", "link", nullptr);
        if (!a.link_seal.empty())
            g_mime_object_set_header(obj, "X-Trimly-Link-Seal", one_line(a.link_seal).c_str(),
                                     nullptr);
        // The phantom body names what the link points at, as external bodies do.
        set_data(part.get(), "Content-Type: " + guess_mime_type(link_path) + "\n\n");
        g_mime_part_set_content_encoding(part.get(), GMIME_CONTENT_ENCODING_7BIT);
        return GRef<GMimeObject>::share(obj);
    }
    std::string type = a.mime_type.empty() ? guess_mime_type(file_name) : a.mime_type;
    const auto slash = type.find('/');
    // A leaf written as multipart/ or message/ would be read back as a container, and
    // the attachment would be gone; its bytes go as what they are, octets.
    if (slash == std::string::npos || to_lower(type).starts_with("multipart/") ||
        to_lower(type).starts_with("message/"))
        type = "application/octet-stream";
    const std::string major = type.substr(0, type.find('/'));
    const std::string minor = type.substr(type.find('/') + 1);
    auto part = GRef<GMimePart>::adopt(g_mime_part_new_with_type(major.c_str(), minor.c_str()));
    GMimeObject* obj = GMIME_OBJECT(part.get());
    // An unnamed inline text part is what the reader takes for a body: such an
    // attachment goes as one, wherever it stands.
    const std::string lower = to_lower(type);
    const bool reads_as_body = file_name.empty() && (lower == "text/plain" || lower == "text/html");
    g_mime_object_set_disposition(obj, inline_part && !reads_as_body ? "inline" : "attachment");
    if (!file_name.empty()) g_mime_part_set_filename(part.get(), file_name.c_str());
    if (!display_name.empty() && display_name != file_name)
        g_mime_part_set_content_description(part.get(), display_name.c_str());
    if (!content_id.empty()) g_mime_part_set_content_id(part.get(), content_id.c_str());
    if (a.method == AttachMethod::Ole)
        g_mime_object_set_header(obj, "X-Trimly-Attach-Method", "ole", nullptr);
    set_content(part.get(), a, marks);
    // base64 keeps every byte as it was, text or not.
    g_mime_part_set_content_encoding(part.get(), GMIME_CONTENT_ENCODING_BASE64);
    return GRef<GMimeObject>::share(obj);
}

GRef<GMimeObject> multipart(const char* subtype) {
    auto mp = GRef<GMimeMultipart>::adopt(g_mime_multipart_new_with_subtype(subtype));
    return GRef<GMimeObject>::share(GMIME_OBJECT(mp.get()));
}

// The letters, digits and other non-punctuation of a text: what a list of addresses
// must keep when it is parsed and written again.
std::string substance(std::string_view s) {
    std::string out;
    for (unsigned char c : s)
        if (std::isalnum(c) || c == '@' || c == '.' || c >= 0x80) out += static_cast<char>(c);
    return out;
}

// GMime writes an address field from the addresses it parses out of the value, and
// drops what it cannot parse; a value that would lose something is written as it came.
void append_address_field(GMimeObject* top, const std::string& name, const std::string& value) {
    g_mime_object_append_header(top, name.c_str(), value.c_str(), "utf-8");
    auto list =
        GRef<InternetAddressList>::adopt(internet_address_list_parse(nullptr, value.c_str()));
    if (list) {
        GFreeString shown(internet_address_list_to_string(list.get(), nullptr, FALSE));
        if (substance(shown.str()) == substance(value)) return;
    }
    GMimeHeaderList* headers = g_mime_object_get_header_list(top);
    GMimeHeader* header =
        g_mime_header_list_get_header_at(headers, g_mime_header_list_get_count(headers) - 1);
    const bool ascii = std::all_of(value.begin(), value.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    GFreeString encoded(ascii ? g_strdup(value.c_str())
                              : g_mime_utils_header_encode_text(nullptr, value.c_str(), "utf-8"));
    g_mime_header_set_raw_value(header, (" " + encoded.str() + "\n").c_str());
}

// `headers`, when given, stand for the message's own.
GRef<GMimeMessage> build(const MessageData& m, SpoolMarks* marks, const HeaderList* headers) {
    auto msg = GRef<GMimeMessage>::adopt(g_mime_message_new(TRUE));
    GMimeObject* top = GMIME_OBJECT(msg.get());
    for (const auto& [name, value] : headers ? *headers : m.headers) {
        if (is_address_field(name)) {
            append_address_field(top, name, one_line(value));
        } else {
            g_mime_object_append_header(top, name.c_str(), one_line(value).c_str(), "utf-8");
        }
    }
    for (const auto& [key, value] : m.fields) {
        if (value.empty()) continue;
        const std::string name = "X-Trimly-" + canonical_field_name(key);
        g_mime_object_append_header(top, name.c_str(), one_line(value).c_str(), "utf-8");
    }
    for (const NamedProperty& p : m.named)
        g_mime_object_append_header(top, "X-Trimly-Named-Property", named_property_value(p).c_str(),
                                    nullptr);

    // Pictures an HTML body refers to by content id go with it in multipart/related,
    // as long as that keeps the order of the attachments.
    size_t related = 0;
    if (!m.html.empty()) {
        while (related < m.attachments.size() && !m.attachments[related].content_id.empty() &&
               m.attachments[related].method == AttachMethod::ByValue)
            ++related;
    }
    GRef<GMimeObject> html;
    if (!m.html.empty()) {
        html = text_part("html", m.html);
        if (related > 0) {
            auto rel = multipart("related");
            g_mime_multipart_add(GMIME_MULTIPART(rel.get()), html.get());
            for (size_t i = 0; i < related; ++i)
                g_mime_multipart_add(GMIME_MULTIPART(rel.get()),
                                     attachment_part(m.attachments[i], true, marks).get());
            html = rel;
        }
    }
    GRef<GMimeObject> body;
    if (!m.html.empty() && !m.body.empty()) {
        body = multipart("alternative");
        g_mime_multipart_add(GMIME_MULTIPART(body.get()), text_part("plain", m.body).get());
        g_mime_multipart_add(GMIME_MULTIPART(body.get()), html.get());
    } else if (!m.html.empty()) {
        body = html;
    } else {
        body = text_part("plain", m.body);
    }
    if (related < m.attachments.size()) {
        auto mixed = multipart("mixed");
        g_mime_multipart_add(GMIME_MULTIPART(mixed.get()), body.get());
        for (size_t i = related; i < m.attachments.size(); ++i)
            g_mime_multipart_add(GMIME_MULTIPART(mixed.get()),
                                 attachment_part(m.attachments[i], false, marks).get());
        body = mixed;
    }
    g_mime_message_set_mime_part(msg.get(), body.get());
    return msg;
}

}  // namespace

namespace {

// The message as it is written: its own Date and Message-ID when it has none. Only the
// header list is copied; the parts stay where they are.
GRef<GMimeMessage> build_for_writing(const MessageData& m, const WriteStamps& stamps,
                                     SpoolMarks* marks) {
    ensure_gmime();
    const HeaderList headers = headers_with_stamps(m, stamps);
    return build(m, marks, &headers);
}

// Kept header fields come in their order, and a received one whose name is outside
// the format may be first now that the fields before it were ours or empty; a file
// that begins with it is no message to the reader, so a field of ours leads.
void lead_with_our_field(GMimeMessage* msg) {
    g_mime_object_prepend_header(GMIME_OBJECT(msg), "MIME-Version", "1.0", nullptr);
}

[[noreturn]] void cannot_write(int error) {
    throw platform::HostError(platform::write_error_number(error),
                              std::string("cannot write the message: ") + std::strerror(error));
}

// Writes a spooled attachment's content as base64 lines.
void write_base64_of(const FileContent& file, int fd) {
    platform::posix::Fd in(file.reopen());
    if (!in) cannot_write(errno);
    std::vector<unsigned char> chunk(platform::kBase64LineBytes * 4096);
    std::string text;
    platform::posix::WritebackStarter writeback(fd);
    std::uint64_t done = 0;
    while (done < file.bytes()) {
        const size_t want =
            static_cast<size_t>(std::min<std::uint64_t>(chunk.size(), file.bytes() - done));
        size_t got = 0;
        if (platform::posix::pread_all(in.get(), chunk.data(), want, done, got) != 0 || got != want)
            throw platform::HostError(platform::err::kPermissionDenied,
                                      "cannot read a spooled attachment");
        text.clear();
        platform::append_base64_lines(chunk.data(), got, text);
        if (int e = platform::posix::write_all(fd, text)) cannot_write(e);
        writeback.wrote(text.size());
        done += got;
    }
}

}  // namespace

void write_with_spooled(int fd, std::string_view text, const SpoolMarks& marks) {
    for (;;) {
        const size_t at = marks.files.empty() ? std::string_view::npos : text.find(marks.token);
        if (int e = platform::posix::write_all(fd, text.substr(0, at))) cannot_write(e);
        if (at == std::string_view::npos) return;
        text.remove_prefix(at + marks.token.size());
        // Its number and line break follow the token: the marks are ours.
        size_t index = 0, end = 0;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9')
            index = index * 10 + static_cast<size_t>(text[end++] - '0');
        if (end == 0 || end >= text.size() || text[end] != '\n' || index >= marks.files.size())
            cannot_write(EINVAL);
        write_base64_of(*marks.files[index], fd);
        text.remove_prefix(end + 1);
    }
}

namespace {

// Every byte GMime writes, a NUL among them: a C string would end the message there
// and lose all that follows.
std::string text_of_message(GMimeMessage* msg) {
    return object_bytes(GMIME_OBJECT(msg));
}

}  // namespace

WriteStamps stamps_for(const MessageData& m) {
    WriteStamps stamps;
    if (m.header("Date").empty()) stamps.date = rfc5322_date_now();
    if (m.header("Message-ID").empty()) stamps.message_id = new_message_id();
    return stamps;
}

HeaderList headers_with_stamps(const MessageData& m, const WriteStamps& stamps) {
    HeaderList headers = m.headers;
    const auto stamp = [&headers](std::string_view name, const std::string& value) {
        if (value.empty()) return;
        auto it = std::find_if(headers.begin(), headers.end(),
                               [&](const auto& h) { return to_lower(h.first) == to_lower(name); });
        if (it == headers.end()) {
            headers.emplace_back(std::string(name), one_line(value));
        } else if (it->second.empty()) {
            it->second = one_line(value);
        }
    };
    stamp("Date", stamps.date);
    stamp("Message-ID", stamps.message_id);
    return headers;
}

std::string gmime_message_text(const MessageData& m, const WriteStamps& stamps, SpoolMarks* marks) {
    auto msg = build_for_writing(m, stamps, marks);
    std::string text = text_of_message(msg.get());
    if (starts_with_header(text)) return text;
    lead_with_our_field(msg.get());
    return text_of_message(msg.get());
}

namespace {

// Set for a test run: every message the direct writer takes is held against GMime's
// bytes, and the first difference stops the process.
bool check_both_ways() {
    static const bool on = std::getenv("TRIMLY_WRITE_CHECK") != nullptr;
    return on;
}

void check_against_gmime(const MessageData& m, const WriteStamps& stamps, const SpoolMarks* marks,
                         const std::string& direct) {
    SpoolMarks own{marks ? marks->token : std::string(), {}};
    const std::string gmime = gmime_message_text(m, stamps, marks ? &own : nullptr);
    if (with_numbered_boundaries(gmime) == with_numbered_boundaries(direct)) return;
    std::fprintf(stderr, "the direct writer differs from GMime\n--- GMime:\n%s\n--- direct:\n%s\n",
                 gmime.c_str(), direct.c_str());
    std::abort();
}

std::string message_text(const MessageData& m, SpoolMarks* marks) {
    const WriteStamps stamps = stamps_for(m);
    if (auto text = direct_message_text(m, stamps, marks)) {
        if (check_both_ways()) check_against_gmime(m, stamps, marks, *text);
        return std::move(*text);
    }
    return gmime_message_text(m, stamps, marks);
}

}  // namespace

std::string write_message(const MessageData& m) {
    return message_text(m, nullptr);
}

void write_message(const MessageData& m, int fd) {
    SpoolMarks marks{"=" + random_hex(16) + "=", {}};
    write_with_spooled(fd, message_text(m, &marks), marks);
}

}  // namespace mailhost
