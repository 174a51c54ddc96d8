// Reading messages with GMime: the parts of a message file become a MessageData whose
// attachments are decoded from the file as they are used.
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
#include <cstring>
#include <mutex>

#include "host/store/file_content.h"
#include "host/store/gobject_ptr.h"
#include "host/store/message_gmime.h"
#include "host/store/mime_parts.h"
#include "host/store/store.h"
#include "host/store/text_util.h"
#include "platform/base/base64.h"
#include "platform/base/host_error.h"
#include "platform/base/posix.h"
#include "platform/base/write_error.h"

namespace mailhost {

std::string decode_content(GMimeDataWrapper* wrapper) {
    if (!wrapper) return {};
    // Base64 written the plain way, as nearly every mail program writes it, is decoded
    // here several times faster than GMime's filters decode it byte by byte; GMime
    // decodes the rest.
    if (GMimeStream* raw = g_mime_data_wrapper_get_stream(wrapper);
        raw && g_mime_data_wrapper_get_encoding(wrapper) == GMIME_CONTENT_ENCODING_BASE64 &&
        g_mime_stream_reset(raw) == 0) {
        std::string out;
        platform::PlainBase64Decoder decoder(out);
        char piece[65536];
        ssize_t n = 0;
        while ((n = g_mime_stream_read(raw, piece, sizeof piece)) > 0 &&
               decoder.feed({piece, static_cast<size_t>(n)})) {
        }
        const bool whole = n == 0 && decoder.finish();
        g_mime_stream_reset(raw);
        if (whole) return out;
    }
    auto mem = GRef<GMimeStream>::adopt(g_mime_stream_mem_new());
    if (g_mime_data_wrapper_write_to_stream(wrapper, mem.get()) < 0)
        throw ParseError("attachment content cannot be decoded");
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem.get()));
    return std::string(reinterpret_cast<const char*>(bytes->data), bytes->len);
}

namespace {

using platform::Variant;

// True when every header of the part ends its line as it came. A NUL cuts a value
// short, also right after the colon, where nothing is left of it, not even its line end.
bool headers_write_back(GMimeObject* obj) {
    GMimeHeaderList* list = g_mime_object_get_header_list(obj);
    const int count = list ? g_mime_header_list_get_count(list) : 0;
    for (int i = 0; i < count; ++i) {
        const char* raw = g_mime_header_get_raw_value(g_mime_header_list_get_header_at(list, i));
        const std::string_view value = raw ? raw : "";
        if (value.empty() || value.back() != '\n') return false;
    }
    return true;
}

}  // namespace

// The file a message was parsed from: GMime leaves the parts' content there and reads
// it when it is used. The descriptor keeps the file that was read even when another
// program renames or removes it; one that rewrites it in place changes what the parts
// would read, which is then refused rather than decoded half old, half new.
class MessageFileOrigin {
  public:
    MessageFileOrigin(GRef<GMimeStream> stream, const struct stat& st)
        : stream_(std::move(stream)), read_as_(st) {}
    void check() const {
        struct stat now {};
        if (::fstat(GMIME_STREAM_FS(stream_.get())->fd, &now) != 0 ||
            now.st_size != read_as_.st_size || now.st_mtim.tv_sec != read_as_.st_mtim.tv_sec ||
            now.st_mtim.tv_nsec != read_as_.st_mtim.tv_nsec)
            throw platform::HostError(kObjectChanged,
                                      "The message file was changed by another program since it "
                                      "was read; open the item again.");
    }

  private:
    // The parts' streams share its descriptor without holding it: it stays open while
    // a part may still read.
    GRef<GMimeStream> stream_;
    struct stat read_as_;
};

namespace {

bool is_structural(std::string_view name) {
    const std::string n = to_lower(name);
    return n.starts_with("content-") || n == "mime-version" || n.starts_with("x-trimly-");
}

std::string text_of(GMimeObject* obj) {
    const std::string raw = decode_content(g_mime_part_get_content(GMIME_PART(obj)));
    const char* declared = g_mime_object_get_content_type_parameter(obj, "charset");
    const std::string charset = declared ? to_lower(trim(declared)) : std::string();
    // Text declared as ASCII or UTF-8 is often neither (8-bit text from old mailers);
    // converting would drop those bytes, so it is read as the charset that fits it.
    const bool ascii_or_utf8 =
        charset.empty() || charset == "us-ascii" || charset == "utf-8" || charset == "utf8";
    if (!ascii_or_utf8 && GMIME_IS_TEXT_PART(obj)) {
        GFreeString t(g_mime_text_part_get_text(GMIME_TEXT_PART(obj)));
        if (t.p && g_utf8_validate(t.p, -1, nullptr)) return t.str();
    }
    if (g_utf8_validate(raw.data(), static_cast<gssize>(raw.size()), nullptr)) return raw;
    GFreeString t(g_mime_utils_decode_8bit(nullptr, raw.data(), raw.size()));
    return t.str();
}

std::string header_of(GMimeObject* obj, const char* name) {
    const char* v = g_mime_object_get_header(obj, name);
    return v ? std::string(trim(v)) : std::string();
}

std::string disposition_param(GMimeObject* obj, const char* name) {
    const char* v = g_mime_object_get_content_disposition_parameter(obj, name);
    return v ? std::string(v) : std::string();
}

std::string mime_type_of(GMimeObject* obj) {
    GMimeContentType* ct = g_mime_object_get_content_type(obj);
    if (!ct) return "application/octet-stream";
    GFreeString t(g_mime_content_type_get_mime_type(ct));
    return to_lower(t.str());
}

std::string strip_angle(std::string s) {
    s = std::string(trim(s));
    if (s.size() >= 2 && s.front() == '<' && s.back() == '>') s = s.substr(1, s.size() - 2);
    return s;
}

using Origin = std::shared_ptr<const MessageFileOrigin>;

MessageData convert(GMimeMessage* msg, const Origin& origin);

}  // namespace

void PartSource::check_origin() const {
    if (origin_) origin_->check();
}

PartRole role_of_leaf(GMimeObject* leaf, bool have_body, bool have_html) {
    const char* fname = GMIME_IS_PART(leaf) ? g_mime_part_get_filename(GMIME_PART(leaf)) : nullptr;
    const char* disp = g_mime_object_get_disposition(leaf);
    const bool plain_body = !(disp && to_lower(disp) == "attachment") && !fname;
    if (!plain_body) return PartRole::Attachment;
    const std::string type = mime_type_of(leaf);
    if (type == "text/plain" && !have_body) return PartRole::Body;
    if (type == "text/html" && !have_html) return PartRole::HtmlBody;
    return PartRole::Attachment;
}

namespace {

// Signed or encrypted content: its parts are only good together, as they came.
int security_of(GMimeObject* obj) {
    const std::string type = mime_type_of(obj);
    if (type == "multipart/signed") return kSecuritySigned;
    if (type == "multipart/encrypted") return kSecurityEncrypted;
    if (type == "application/pkcs7-mime" || type == "application/x-pkcs7-mime") {
        const char* smime = g_mime_object_get_content_type_parameter(obj, "smime-type");
        return smime && to_lower(smime) == "signed-data" ? kSecuritySigned : kSecurityEncrypted;
    }
    return 0;
}

void walk(GMimeObject* obj, const Origin& origin, MessageData& m, bool& have_body,
          bool& have_html) {
    m.security |= security_of(obj);
    if (GMIME_IS_MULTIPART(obj)) {
        GMimeMultipart* mp = GMIME_MULTIPART(obj);
        const int n = g_mime_multipart_get_count(mp);
        for (int i = 0; i < n; ++i)
            walk(g_mime_multipart_get_part(mp, i), origin, m, have_body, have_html);
        return;
    }
    if (GMIME_IS_MESSAGE_PART(obj)) {
        AttachmentData a;
        a.method = AttachMethod::Embedded;
        GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(obj));
        a.embedded = std::make_shared<MessageData>(inner ? convert(inner, origin) : MessageData{});
        a.file_name = disposition_param(obj, "filename");
        a.display_name = header_of(obj, "Content-Description");
        a.mime_type = "message/rfc822";
        a.content_id = strip_angle(header_of(obj, "Content-Id"));
        m.attachments.push_back(std::move(a));
        return;
    }
    if (!GMIME_IS_PART(obj)) return;
    GMimePart* part = GMIME_PART(obj);
    const std::string type = mime_type_of(obj);
    const char* fname = g_mime_part_get_filename(part);
    switch (role_of_leaf(obj, have_body, have_html)) {
        case PartRole::Body:
            m.body = text_of(obj);
            have_body = true;
            return;
        case PartRole::HtmlBody:
            m.html = text_of(obj);
            have_html = true;
            return;
        case PartRole::Attachment:
            break;
    }
    AttachmentData a;
    a.file_name = fname ? fname : "";
    a.display_name = header_of(obj, "Content-Description");
    a.content_id =
        strip_angle(g_mime_part_get_content_id(part) ? g_mime_part_get_content_id(part) : "");
    a.mime_type = type;
    const std::string method = to_lower(header_of(obj, "X-Trimly-Attach-Method"));
    if (type == "message/external-body") {
        a.method = AttachMethod::Link;
        GMimeContentType* ct = g_mime_object_get_content_type(obj);
        const char* path = ct ? g_mime_content_type_get_parameter(ct, "name") : nullptr;
        a.link_path = path ? path : "";
        a.link_seal = header_of(obj, "X-Trimly-Link-Seal");
        if (a.link_seal.empty()) {
            // Not one of ours: written back byte for byte, whatever it names.
            // A header GMime cannot give back whole (a NUL cut it short) would run into the
            // part's body; such a part is written anew from what it names instead.
            if (headers_write_back(obj)) a.original_part = object_bytes(obj);
        }
        if (a.file_name.empty()) {
            const auto slash = a.link_path.find_last_of('/');
            a.file_name = slash == std::string::npos ? a.link_path : a.link_path.substr(slash + 1);
        }
        a.mime_type.clear();
    } else {
        a.method = method == "ole" ? AttachMethod::Ole : AttachMethod::ByValue;
        a.set_source(std::make_shared<PartSource>(GRef<GMimePart>::share(part), origin));
    }
    m.attachments.push_back(std::move(a));
}

NamedProperty parse_named(std::string_view value) {
    NamedProperty p;
    std::string type;
    for (std::string_view item : split(value, ';')) {
        item = trim(item);
        const auto eq = item.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string key = to_lower(trim(item.substr(0, eq)));
        const std::string val = percent_decode(trim(item.substr(eq + 1)));
        if (key == "ps") p.propset = canonical_propset(val);
        if (key == "type") type = val;
        if (key == "name") p.name = val;
        if (key == "value") p.value = Variant(val);
    }
    const std::string text = p.value.text_if() ? *p.value.text_if() : std::string();
    if (type == "3")
        p.value = Variant(static_cast<std::int32_t>(std::strtol(text.c_str(), nullptr, 10)));
    if (type == "11") p.value = Variant(text == "1" || text == "True");
    if (type == "7") {
        if (auto t = parse_local_time(text)) p.value = Variant(*t);
    }
    return p;
}

}  // namespace

MessageData top_headers_of(GMimeMessage* msg) {
    MessageData m;
    GMimeObject* top = GMIME_OBJECT(msg);
    GMimeHeaderList* list = g_mime_object_get_header_list(top);
    const int n = list ? g_mime_header_list_get_count(list) : 0;
    for (int i = 0; i < n; ++i) {
        GMimeHeader* h = g_mime_header_list_get_header_at(list, i);
        const char* name = g_mime_header_get_name(h);
        const char* value = g_mime_header_get_value(h);
        if (!name) continue;
        const std::string v = value ? std::string(trim(value)) : std::string();
        const std::string lname = to_lower(name);
        if (lname == "x-trimly-named-property") {
            m.named.push_back(parse_named(v));
        } else if (lname.starts_with("x-trimly-")) {
            m.fields[lname.substr(9)] = v;
        } else if (!is_structural(name)) {
            m.headers.emplace_back(name, v);
        }
    }
    // The subject as GMime decodes it, which also copes with broken encodings.
    if (const char* s = g_mime_message_get_subject(msg)) m.set_header("Subject", s);
    return m;
}

namespace {

MessageData convert(GMimeMessage* msg, const Origin& origin) {
    MessageData m = top_headers_of(msg);
    bool have_body = false, have_html = false;
    if (GMimeObject* body = g_mime_message_get_mime_part(msg))
        walk(body, origin, m, have_body, have_html);
    return m;
}

}  // namespace

namespace {

// GMime reads almost anything as a message; a file whose first line is not a header
// field is not one, and is left alone rather than guessed at.
void check_begins_with_header(std::string_view bytes) {
    if (!starts_with_header(bytes)) throw ParseError("the file does not begin with a header field");
}

MessageData parse_stream(GMimeStream* stream, const Origin& origin) {
    auto parser = GRef<GMimeParser>::adopt(g_mime_parser_new_with_stream(stream));
    auto msg = GRef<GMimeMessage>::adopt(g_mime_parser_construct_message(parser.get(), nullptr));
    if (!msg) throw ParseError("GMime cannot read the message");
    return convert(msg.get(), origin);
}

[[noreturn]] void cannot_read(const std::filesystem::path& path, int error) {
    if (error == ENOENT)
        throw platform::HostError(platform::err::kFileNotFound, "File not found: " + path.string());
    throw platform::HostError(platform::err::kPermissionDenied,
                              "cannot read " + path.string() + ": " + std::strerror(error));
}

}  // namespace

MessageData parse_message(std::string_view bytes) {
    ensure_gmime();
    check_begins_with_header(bytes);
    auto stream =
        GRef<GMimeStream>::adopt(g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size()));
    return parse_stream(stream.get(), nullptr);
}

bool file_begins_with_header(int fd, std::uint64_t size, int& error) {
    // Enough of the start to see its first line and a leading "From " line.
    std::string head(static_cast<size_t>(std::min<std::uint64_t>(size, 64 * 1024)), '\0');
    size_t got = 0;
    error = platform::posix::pread_all(fd, head.data(), head.size(), 0, got);
    if (error) return false;
    head.resize(got);
    return starts_with_header(head);
}

MessageData parse_message_file(const std::filesystem::path& path, std::uint64_t in_memory_below) {
    FileStamp stamp;
    return parse_message_file(path, stamp, in_memory_below);
}

MessageData parse_message_file(const std::filesystem::path& path, FileStamp& stamp,
                               std::uint64_t in_memory_below) {
    ensure_gmime();
    platform::posix::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) cannot_read(path, errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) cannot_read(path, errno);
    stamp = stamp_of(st);
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size < in_memory_below) {
        // Small messages are kept in memory: a descriptor each would run out when a
        // folder of thousands is listed.
        std::string bytes;
        if (int e = platform::posix::read_all(fd.get(), bytes)) cannot_read(path, e);
        return parse_message(bytes);
    }
    int error = 0;
    if (!file_begins_with_header(fd.get(), size, error)) {
        if (error) cannot_read(path, error);
        throw ParseError("the file does not begin with a header field");
    }
    // The stream owns the descriptor from here; GMime's parser leaves each part's
    // content in the file (its persistent-stream mode) instead of copying it.
    auto stream = GRef<GMimeStream>::adopt(g_mime_stream_fs_new(fd.release()));
    auto origin = std::make_shared<const MessageFileOrigin>(stream, st);
    return parse_stream(stream.get(), origin);
}

}  // namespace mailhost
