#include "host/message.h"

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

#include "host/file_content.h"
#include "host/gobject_ptr.h"
#include "host/mime_parts.h"
#include "host/store.h"
#include "host/text_util.h"
#include "platform/base/host_error.h"
#include "platform/base/posix.h"

namespace mailhost {

namespace {

using platform::Variant;

// A line break in a header value would start a header of its own (a recipient that
// sendmail -t then obeys) or end a part's headers; it becomes a blank. GMime writes
// some values as they are, and decodes encoded line breaks when it reads.
std::string one_line(const std::string& value) {
    std::string out = value;
    for (char& c : out)
        if (c == '\r' || c == '\n') c = ' ';
    return out;
}

struct GFreeString {
    char* p;
    explicit GFreeString(char* s) : p(s) {}
    ~GFreeString() { g_free(p); }
    GFreeString(const GFreeString&) = delete;
    GFreeString& operator=(const GFreeString&) = delete;
    std::string str() const { return p ? std::string(p) : std::string(); }
};

std::string decode_content(GMimeDataWrapper* wrapper) {
    if (!wrapper) return {};
    auto mem = GRef<GMimeStream>::adopt(g_mime_stream_mem_new());
    if (g_mime_data_wrapper_write_to_stream(wrapper, mem.get()) < 0)
        throw ParseError("attachment content cannot be decoded");
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem.get()));
    return std::string(reinterpret_cast<const char*>(bytes->data), bytes->len);
}

// A part as it is written, every byte of it: a NUL in a header of a received part must
// not cut what follows.
std::string object_bytes(GMimeObject* obj) {
    auto mem = GRef<GMimeStream>::adopt(g_mime_stream_mem_new());
    if (g_mime_object_write_to_stream(obj, nullptr, mem.get()) < 0)
        throw ParseError("a part cannot be written back");
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem.get()));
    return std::string(reinterpret_cast<const char*>(bytes->data), bytes->len);
}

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

// Writes what `write` puts into a GMime stream to `fd`, which stays open; HostError
// naming `what` when any of it could not be written. Not GMime's file stream: its
// flush is an fsync, which is the caller's to decide.
template <class Write>
void write_buffered(int fd, const char* what, Write write) {
    auto out = GRef<GMimeStream>::adopt(g_mime_stream_pipe_new(fd));
    g_mime_stream_pipe_set_owner(GMIME_STREAM_PIPE(out.get()), FALSE);
    auto buffered = GRef<GMimeStream>::adopt(
        g_mime_stream_buffer_new(out.get(), GMIME_STREAM_BUFFER_BLOCK_WRITE));
    errno = 0;
    const bool written = write(buffered.get()) >= 0 && g_mime_stream_flush(buffered.get()) == 0;
    // A write cut short by a full disk or the file size limit does not always reach
    // what the streams above return; the descriptor's stream marks itself ended.
    if (!written || g_mime_stream_eos(out.get()))
        throw platform::HostError(
            platform::err::kPermissionDenied,
            std::string("cannot write ") + what + ": " + std::strerror(errno ? errno : EIO));
}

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

// An attachment of a message that was read: decoded from the message as it is used,
// never kept decoded.
class PartSource : public ContentSource {
  public:
    PartSource(GRef<GMimePart> part, std::shared_ptr<const MessageFileOrigin> origin)
        : part_(std::move(part)), origin_(std::move(origin)) {}
    std::string load() const override {
        check_origin();
        return decode_content(encoded());
    }
    // The content as it came in the message, still encoded.
    GMimeDataWrapper* encoded() const { return g_mime_part_get_content(part_.get()); }
    std::uint64_t bytes() const {
        if (!bytes_) {
            check_origin();
            auto counter = GRef<GMimeStream>::adopt(g_mime_stream_null_new());
            if (encoded() && g_mime_data_wrapper_write_to_stream(encoded(), counter.get()) < 0)
                throw ParseError("attachment content cannot be decoded");
            bytes_ = GMIME_STREAM_NULL(counter.get())->written;
        }
        return *bytes_;
    }
    void write_to(int fd) const {
        if (!encoded()) return;
        check_origin();
        write_buffered(fd, "the attachment", [this](GMimeStream* out) {
            return g_mime_data_wrapper_write_to_stream(encoded(), out);
        });
    }

  private:
    void check_origin() const {
        if (origin_) origin_->check();
    }
    GRef<GMimePart> part_;
    std::shared_ptr<const MessageFileOrigin> origin_;
    mutable std::optional<std::uint64_t> bytes_;
};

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

std::string format_named(const NamedProperty& p) {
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

// ---- writing ----

GRef<GMimeObject> text_part(const char* subtype, const std::string& text) {
    auto tp = GRef<GMimeTextPart>::adopt(g_mime_text_part_new_with_subtype(subtype));
    g_mime_text_part_set_text(tp.get(), text.c_str());
    // GMime writes text with LF line ends and ends it with one, so a text with CR bytes
    // or without a final line break would change at every save; base64 keeps its bytes.
    if (!text.empty() && (text.back() != '\n' || text.find('\r') != std::string::npos))
        g_mime_part_set_content_encoding(GMIME_PART(tp.get()), GMIME_CONTENT_ENCODING_BASE64);
    return GRef<GMimeObject>::share(GMIME_OBJECT(tp.get()));
}

// Spooled attachments left out while GMime writes a message, each as a line of its own
// that the file then gets the attachment's base64 text in place of. GMime encodes and
// filters byte by byte; a plain loop over whole groups of bytes is several times faster.
struct SpoolMarks {
    std::string token;  // random for each message written, so no text of it can hold it
    std::vector<std::shared_ptr<const FileContent>> files;
    std::string add(std::shared_ptr<const FileContent> file) {
        files.push_back(std::move(file));
        return token + std::to_string(files.size() - 1) + "\n";
    }
};

GRef<GMimeMessage> build(const MessageData& m, SpoolMarks* marks = nullptr);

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

bool is_address_field(std::string_view name) {
    std::string n = to_lower(name);
    if (n.starts_with("resent-")) n = n.substr(7);
    return n == "from" || n == "sender" || n == "reply-to" || n == "to" || n == "cc" || n == "bcc";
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

GRef<GMimeMessage> build(const MessageData& m, SpoolMarks* marks) {
    auto msg = GRef<GMimeMessage>::adopt(g_mime_message_new(TRUE));
    GMimeObject* top = GMIME_OBJECT(msg.get());
    for (const auto& [name, value] : m.headers) {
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
        g_mime_object_append_header(top, "X-Trimly-Named-Property", format_named(p).c_str(),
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

const std::string& AttachmentData::content() const {
    if (!bytes_) {
        if (method == AttachMethod::Embedded && embedded) {
            bytes_ = write_message(*embedded);
        } else {
            bytes_ = source_ ? source_->load() : std::string();
        }
        source_.reset();
    }
    return *bytes_;
}

long AttachmentData::size() const {
    if (method == AttachMethod::Link) return 0;
    if (!bytes_) {
        if (auto file = std::dynamic_pointer_cast<const FileContent>(source_))
            return static_cast<long>(file->bytes());
        if (auto parsed = std::dynamic_pointer_cast<const PartSource>(source_))
            return static_cast<long>(parsed->bytes());
    }
    return static_cast<long>(content().size());
}

void AttachmentData::write_to(int fd) const {
    if (!bytes_) {
        if (auto file = std::dynamic_pointer_cast<const FileContent>(source_)) {
            file->copy_to(fd);
            return;
        }
        if (auto parsed = std::dynamic_pointer_cast<const PartSource>(source_)) {
            parsed->write_to(fd);
            return;
        }
    }
    const std::string& bytes = content();
    for (size_t done = 0; done < bytes.size();) {
        ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0)
            throw platform::HostError(platform::err::kPermissionDenied,
                                      "cannot write the attachment");
        done += static_cast<size_t>(w);
    }
}

std::string new_message_id() {
    ensure_gmime();
    GFreeString id(g_mime_utils_generate_message_id("trimly.localhost"));
    return "<" + id.str() + ">";
}

std::string MessageData::header(std::string_view name) const {
    for (const auto& [n, v] : headers)
        if (to_lower(n) == to_lower(name)) return v;
    return {};
}

void MessageData::set_header(std::string_view name, const std::string& raw) {
    const std::string value = one_line(raw);
    auto it = std::find_if(headers.begin(), headers.end(),
                           [&](const auto& h) { return to_lower(h.first) == to_lower(name); });
    if (value.empty()) {
        if (it != headers.end()) headers.erase(it);
        return;
    }
    if (it != headers.end()) {
        it->second = value;
    } else {
        headers.emplace_back(std::string(name), value);
    }
}

std::string MessageData::field(std::string_view key) const {
    auto it = fields.find(to_lower(key));
    return it == fields.end() ? std::string() : it->second;
}

void MessageData::set_field(std::string_view key, const std::string& raw) {
    const std::string value = one_line(raw);
    if (value.empty()) {
        fields.erase(to_lower(key));
    } else {
        fields[to_lower(key)] = value;
    }
}

std::string MessageData::message_class() const {
    const std::string c = field("message-class");
    return c.empty() ? "IPM.Note" : c;
}

NamedProperty* MessageData::find_named(std::string_view name, std::string_view propset) {
    const std::string set = canonical_propset(propset);
    for (NamedProperty& p : named)
        if (to_lower(p.name) == to_lower(name) && canonical_propset(p.propset) == set) return &p;
    return nullptr;
}

std::string canonical_propset(std::string_view propset) {
    std::string out(trim(propset));
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out == kEarlierUserPropertySet ? std::string(kPublicStrings) : out;
}

const NamedProperty* MessageData::find_named(std::string_view name,
                                             std::string_view propset) const {
    return const_cast<MessageData*>(this)->find_named(name, propset);
}

void ensure_gmime() {
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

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
    ensure_gmime();
    platform::posix::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) cannot_read(path, errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) cannot_read(path, errno);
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

namespace {

// The message as it is written: its own Date and Message-ID when it has none.
GRef<GMimeMessage> build_for_writing(const MessageData& m, SpoolMarks* marks) {
    ensure_gmime();
    MessageData copy = m;
    if (copy.header("Date").empty()) copy.set_header("Date", rfc5322_date_now());
    if (copy.header("Message-ID").empty()) copy.set_header("Message-ID", new_message_id());
    return build(copy, marks);
}

// Kept header fields come in their order, and a received one whose name is outside
// the format may be first now that the fields before it were ours or empty; a file
// that begins with it is no message to the reader, so a field of ours leads.
void lead_with_our_field(GMimeMessage* msg) {
    g_mime_object_prepend_header(GMIME_OBJECT(msg), "MIME-Version", "1.0", nullptr);
}

[[noreturn]] void cannot_write(int error) {
    throw platform::HostError(platform::err::kPermissionDenied,
                              std::string("cannot write the message: ") + std::strerror(error));
}

// Base64 in lines of 76 characters, each ended by a line break, as GMime writes it.
class Base64Lines {
  public:
    static constexpr size_t kLineBytes = 57;
    // Encodes whole lines of `in` (a multiple of kLineBytes, or the last piece).
    static void encode(const unsigned char* in, size_t n, std::string& out) {
        static constexpr char kTable[] =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        out.resize((n + 2) / 3 * 4 + (n + kLineBytes - 1) / kLineBytes);
        char* o = out.data();
        for (size_t line = 0; line < n; line += kLineBytes) {
            const size_t end = std::min(n, line + kLineBytes);
            size_t i = line;
            for (; i + 3 <= end; i += 3) {
                const unsigned v = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
                o[0] = kTable[v >> 18];
                o[1] = kTable[(v >> 12) & 63];
                o[2] = kTable[(v >> 6) & 63];
                o[3] = kTable[v & 63];
                o += 4;
            }
            if (i < end) {
                const bool two = i + 1 < end;
                const unsigned v = (in[i] << 16) | (two ? in[i + 1] << 8 : 0);
                o[0] = kTable[v >> 18];
                o[1] = kTable[(v >> 12) & 63];
                o[2] = two ? kTable[(v >> 6) & 63] : '=';
                o[3] = '=';
                o += 4;
            }
            *o++ = '\n';
        }
        out.resize(static_cast<size_t>(o - out.data()));
    }
};

// Writes a spooled attachment's content as base64 lines.
void write_base64_of(const FileContent& file, int fd) {
    platform::posix::Fd in(file.reopen());
    if (!in) cannot_write(errno);
    std::vector<unsigned char> chunk(Base64Lines::kLineBytes * 4096);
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
        Base64Lines::encode(chunk.data(), got, text);
        if (int e = platform::posix::write_all(fd, text)) cannot_write(e);
        writeback.wrote(text.size());
        done += got;
    }
}

// The message as GMime writes it, with each spooled attachment's mark replaced by its
// content.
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

// Every byte GMime writes, a NUL among them: a C string would end the message there
// and lose all that follows.
std::string text_of_message(GMimeMessage* msg) {
    return object_bytes(GMIME_OBJECT(msg));
}

// The message's text as GMime writes it (spooled attachments as their marks when
// `marks` is given), led by a field of ours when a kept field would come first.
std::string message_text(const MessageData& m, SpoolMarks* marks) {
    auto msg = build_for_writing(m, marks);
    std::string text = text_of_message(msg.get());
    if (starts_with_header(text)) return text;
    lead_with_our_field(msg.get());
    return text_of_message(msg.get());
}

}  // namespace

std::string write_message(const MessageData& m) {
    return message_text(m, nullptr);
}

void write_message(const MessageData& m, int fd) {
    SpoolMarks marks{"=" + random_hex(16) + "=", {}};
    write_with_spooled(fd, message_text(m, &marks), marks);
}

std::string guess_mime_type(std::string_view file_name) {
    static const std::pair<const char*, const char*> table[] = {
        {".txt", "text/plain"},
        {".htm", "text/html"},
        {".html", "text/html"},
        {".csv", "text/csv"},
        {".gif", "image/gif"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".png", "image/png"},
        {".bmp", "image/bmp"},
        {".pdf", "application/pdf"},
        {".zip", "application/zip"},
        {".doc", "application/msword"},
        {".xls", "application/vnd.ms-excel"},
        {".ppt", "application/vnd.ms-powerpoint"},
        {".rtf", "application/rtf"},
        {".wav", "audio/wav"},
        {".mp3", "audio/mpeg"},
        {".exe", "application/x-msdownload"},
        {".xml", "application/xml"},
    };
    const auto dot = file_name.rfind('.');
    if (dot != std::string_view::npos) {
        const std::string ext = to_lower(file_name.substr(dot));
        for (const auto& [e, t] : table)
            if (ext == e) return t;
    }
    return "application/octet-stream";
}

}  // namespace mailhost
