// The common shapes of a message written straight to text, byte for byte as GMime writes
// them from its object tree: GMime builds, refcounts and filters every header and part,
// which made writing a changed message back a large share of a folder run. Whatever this
// writer is not sure of (non-ASCII, folding it does not know, links, embedded items,
// unusual names and types) it leaves to GMime by returning nothing; the tests write
// messages both ways and compare.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/store/file_content.h"
#include "host/store/message_gmime.h"
#include "host/store/message_write_paths.h"
#include "host/store/text_util.h"
#include "platform/base/base64.h"
#include "platform/base/random.h"

namespace mailhost {

namespace {

// GMime folds a header line longer than this.
constexpr size_t kFoldColumn = 78;
// GMime picks 7bit for ASCII text whatever its line lengths (our tests write lines up to
// here); longer lines go its way, unproven.
constexpr size_t kLongestTextLine = 100000;

bool is_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Printable ASCII words parted by single blanks, none of which GMime would encode or
// quote: what its default formatter writes unchanged (folded only at the blanks).
bool plain_words(std::string_view v) {
    if (v.empty() || v.front() == ' ' || v.back() == ' ') return false;
    if (v.find("  ") != std::string_view::npos || v.find("=?") != std::string_view::npos)
        return false;
    size_t word = 0;
    for (char c : v) {
        if (c == ' ') {
            word = 0;
            continue;
        }
        if (c < 0x21 || c > 0x7e) return false;
        // A word this long may be cut or encoded differently; GMime decides.
        if (++word > 60) return false;
    }
    return true;
}

// A header field name this writer knows GMime formats as plain text.
bool plain_field_name(std::string_view name) {
    const std::string lower = to_lower(name);
    if (lower == "subject" || lower == "date" || lower == "resent-date" ||
        lower == "thread-topic" || lower == "importance" || lower == "priority" ||
        lower == "sensitivity" || lower == "user-agent" || lower == "organization")
        return true;
    if (!lower.starts_with("x-") || lower.size() < 3) return false;
    for (char c : lower)
        if (!is_alnum(c) && c != '-') return false;
    return true;
}

// "Name: value", folded at blanks before the line would pass the fold column, as GMime
// folds unstructured text.
void append_folded(std::string& out, std::string_view name, std::string_view value) {
    out += name;
    out += ':';
    size_t column = name.size() + 1;
    bool line_has_word = false;
    while (!value.empty()) {
        const size_t blank = value.find(' ');
        const std::string_view word = value.substr(0, blank);
        if (line_has_word && column + 1 + word.size() > kFoldColumn) {
            out += '\n';
            column = 0;
        }
        out += ' ';
        out += word;
        column += 1 + word.size();
        line_has_word = true;
        value.remove_prefix(blank == std::string_view::npos ? value.size() : blank + 1);
    }
    out += '\n';
}

bool addr_spec(std::string_view a) {
    const size_t at = a.find('@');
    if (at == std::string_view::npos || at == 0 || at + 1 >= a.size()) return false;
    const auto dotted = [](std::string_view s, bool local) {
        if (s.empty() || s.front() == '.' || s.back() == '.' ||
            s.find("..") != std::string_view::npos)
            return false;
        for (char c : s)
            if (!is_alnum(c) && c != '.' && c != '-' && !(local && (c == '_' || c == '+')))
                return false;
        return true;
    };
    return dotted(a.substr(0, at), true) && dotted(a.substr(at + 1), false);
}

std::string_view trim_blanks(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// Printable ASCII parted by single blanks, without quotes or backslashes: what GMime
// writes as it is, or between quotes, without escaping anything.
bool quotable(std::string_view s) {
    if (s.empty() || s.front() == ' ' || s.back() == ' ' || s.find("  ") != std::string_view::npos)
        return false;
    for (char c : s)
        if (c < 0x20 || c > 0x7e || c == '"' || c == '\\') return false;
    return true;
}

// A display name as GMime prints it: quoted when it holds a special character, bare
// otherwise (however it came). `quoted` tells whether it came between quotes; outside
// them only a dot among the specials parses as part of the name.
std::optional<std::string> display_name(std::string_view name, bool quoted) {
    if (!quotable(name)) return std::nullopt;
    bool special = false;
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (std::string_view("()<>[]:;@,.").find(c) == std::string_view::npos) continue;
        // Bare, a dot that begins a word is read otherwise.
        if (!quoted && (c != '.' || i == 0 || name[i - 1] == ' ')) return std::nullopt;
        special = true;
    }
    if (!special) return std::string(name);
    return "\"" + std::string(name) + "\"";
}

// An address field of plain mailboxes ("a@b", "Name <a@b>", "\"Name\" <a@b>", parted by
// commas) as GMime parses and prints it; nothing for anything else.
std::optional<std::string> plain_address_list(std::string_view value) {
    // GMime decodes what looks like an encoded word, even between quotes.
    if (value.find("=?") != std::string_view::npos) return std::nullopt;
    std::string out;
    while (true) {
        // The next comma outside quotes.
        size_t comma = 0;
        bool in_quotes = false;
        for (; comma < value.size(); ++comma) {
            if (value[comma] == '"') in_quotes = !in_quotes;
            if (value[comma] == ',' && !in_quotes) break;
        }
        if (in_quotes) return std::nullopt;
        const std::string_view one = trim_blanks(value.substr(0, comma));
        if (!out.empty()) out += ", ";
        if (addr_spec(one)) {
            out += one;
        } else {
            const size_t open = one.rfind('<');
            if (open == std::string_view::npos || one.back() != '>') return std::nullopt;
            const std::string_view address = one.substr(open + 1, one.size() - open - 2);
            std::string_view name = trim_blanks(one.substr(0, open));
            const bool quoted = name.size() >= 2 && name.front() == '"' && name.back() == '"';
            if (quoted) name = name.substr(1, name.size() - 2);
            const auto shown = display_name(name, quoted);
            if (!addr_spec(address) || !shown) return std::nullopt;
            out += *shown;
            out += " <";
            out += address;
            out += '>';
        }
        if (comma >= value.size()) return out;
        value.remove_prefix(comma + 1);
    }
}

// "<a@b> <c@d>": message ids parted by single blanks, which GMime writes as they are
// while they fit on the line.
bool plain_ids(std::string_view v) {
    if (v.empty()) return false;
    while (!v.empty()) {
        const size_t blank = v.find(' ');
        const std::string_view id = v.substr(0, blank);
        if (id.size() < 3 || id.front() != '<' || id.back() != '>') return false;
        const std::string_view inner = id.substr(1, id.size() - 2);
        for (char c : inner)
            if (!is_alnum(c) && c != '.' && c != '-' && c != '_' && c != '@' && c != '$' &&
                c != '+')
                return false;
        // One "@" with something on either side; GMime reads other ids its own way.
        const size_t at = inner.find('@');
        if (at == 0 || at == std::string_view::npos || at + 1 == inner.size() ||
            inner.find('@', at + 1) != std::string_view::npos)
            return false;
        if (blank == std::string_view::npos) break;
        v.remove_prefix(blank + 1);
        if (v.empty()) return false;
    }
    return true;
}

bool append_plain(std::string& out, std::string_view name, const std::string& value) {
    if (!plain_words(value)) return false;
    append_folded(out, name, value);
    return true;
}

bool append_header(std::string& out, std::string_view name, const std::string& raw_value) {
    const std::string value = one_line(raw_value);
    if (is_address_field(name)) {
        bool name_ok = !name.empty();
        for (char c : name)
            if (!is_alnum(c) && c != '-') name_ok = false;
        const auto list = name_ok ? plain_address_list(value) : std::nullopt;
        // GMime folds an address line that reaches the fold column.
        if (!list || name.size() + 2 + list->size() >= kFoldColumn) return false;
        out += name;
        out += ": ";
        out += *list;
        out += '\n';
        return true;
    }
    const std::string lower = to_lower(name);
    if (lower == "message-id" || lower == "in-reply-to" || lower == "references") {
        // GMime reformats ids it parses; plain "<left@right>" ones it writes as they are.
        if (!plain_ids(value) || (lower == "message-id" && value.find(' ') != std::string::npos) ||
            name.size() + 2 + value.size() > kFoldColumn)
            return false;
        out += name;
        out += ": ";
        out += value;
        out += '\n';
        return true;
    }
    return plain_field_name(name) && append_plain(out, name, value);
}

// A multipart boundary as GMime makes one: "=-" and 15 random bytes in base64.
std::string new_boundary() {
    const std::string bytes = platform::random_bytes(15);
    std::string b64;
    platform::append_base64_lines(reinterpret_cast<const unsigned char*>(bytes.data()),
                                  bytes.size(), b64);
    b64.pop_back();  // its line break
    return "=-" + b64;
}

// Text GMime writes as it is (7bit, us-ascii), or in base64 when it has CR bytes or lacks
// a final line break; nothing when GMime might choose otherwise.
enum class TextForm { SevenBit, Base64, Unsure };

TextForm text_form(const std::string& text) {
    const bool base64 =
        !text.empty() && (text.back() != '\n' || text.find('\r') != std::string::npos);
    size_t line = 0;
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\n') {
            line = 0;
            continue;
        }
        // GMime reads the text to its first NUL and picks a charset for 8-bit text.
        if (c == 0 || c >= 0x80) return TextForm::Unsure;
        if (!base64 && (c < 0x20 || c == 0x7f) && c != '\t') return TextForm::Unsure;
        if (++line > kLongestTextLine && !base64) return TextForm::Unsure;
    }
    return base64 ? TextForm::Base64 : TextForm::SevenBit;
}

class DirectWriter {
  public:
    DirectWriter(std::string& out, SpoolMarks* marks) : out_(out), marks_(marks) {}

    bool text_part(const char* subtype, const std::string& text) {
        const TextForm form = text_form(text);
        if (form == TextForm::Unsure) return false;
        out_ += "Content-Type: text/";
        out_ += subtype;
        out_ += "; charset=us-ascii\nContent-Transfer-Encoding: ";
        if (form == TextForm::SevenBit) {
            out_ += "7bit\n\n";
            out_ += text;
        } else {
            out_ += "base64\n\n";
            platform::append_base64_lines(reinterpret_cast<const unsigned char*>(text.data()),
                                          text.size(), out_);
        }
        return true;
    }

    // A leaf attachment (by value or OLE) as base64; false for every other kind and for
    // names, types and ids GMime would quote, encode or fold.
    bool attachment_part(const AttachmentData& a, bool inline_part) {
        if (a.method != AttachMethod::ByValue && a.method != AttachMethod::Ole) return false;
        const std::string file_name = one_line(a.file_name);
        const std::string display_name = one_line(a.display_name);
        const std::string content_id = one_line(a.content_id);
        std::string type = a.mime_type.empty() ? guess_mime_type(file_name) : a.mime_type;
        const size_t slash = type.find('/');
        if (slash == std::string::npos || to_lower(type).starts_with("multipart/") ||
            to_lower(type).starts_with("message/"))
            type = "application/octet-stream";
        if (!plain_type(type)) return false;
        // GMime writes a name of letters, digits, dots, dashes and underscores bare, and
        // quotes any other plain one.
        bool bare = true;
        for (char c : file_name)
            if (!is_alnum(c) && c != '.' && c != '-' && c != '_') bare = false;
        if (!bare && (!quotable(file_name) || file_name.find("=?") != std::string::npos))
            return false;
        const std::string shown_name = bare ? file_name : "\"" + file_name + "\"";
        const bool reads_as_body =
            file_name.empty() && (type == "text/plain" || type == "text/html");
        const char* disposition = inline_part && !reads_as_body ? "inline" : "attachment";

        const size_t start = out_.size();
        out_ += "Content-Type: ";
        out_ += type;
        if (!file_name.empty()) {
            out_ += "; name=";
            out_ += shown_name;
        }
        if (out_.size() - start > kFoldColumn) return false;
        const size_t disposition_start = out_.size() + 1;
        out_ += "\nContent-Disposition: ";
        out_ += disposition;
        if (!file_name.empty()) {
            out_ += "; filename=";
            out_ += shown_name;
        }
        if (out_.size() - disposition_start > kFoldColumn) return false;
        out_ += '\n';
        if (!display_name.empty() && display_name != file_name &&
            !append_plain(out_, "Content-Description", display_name))
            return false;
        if (!content_id.empty()) {
            if (content_id.size() + 14 > kFoldColumn) return false;
            for (char c : content_id)
                if (!is_alnum(c) && c != '.' && c != '-' && c != '_' && c != '@' && c != '$')
                    return false;
            out_ += "Content-Id: <";
            out_ += content_id;
            out_ += ">\n";
        }
        if (a.method == AttachMethod::Ole) out_ += "X-Trimly-Attach-Method: ole\n";
        out_ += "Content-Transfer-Encoding: base64\n\n";
        return content(a);
    }

    void begin_multipart(const std::string& boundary, const char* subtype) {
        out_ += "Content-Type: multipart/";
        out_ += subtype;
        out_ += "; boundary=\"";
        out_ += boundary;
        out_ += "\"\n\n";
    }
    void next_part(const std::string& boundary) {
        out_ += "--";
        out_ += boundary;
        out_ += '\n';
    }
    void end_part() { out_ += '\n'; }
    void end_multipart(const std::string& boundary) {
        out_ += "--";
        out_ += boundary;
        out_ += "--\n";
    }

  private:
    static bool plain_type(std::string_view type) {
        const size_t slash = type.find('/');
        if (slash == 0 || slash + 1 >= type.size()) return false;
        for (size_t i = 0; i < type.size(); ++i) {
            const char c = type[i];
            if (i == slash) continue;
            if (!(c >= 'a' && c <= 'z') && !(c >= '0' && c <= '9') && c != '-' && c != '.' &&
                c != '+')
                return false;
        }
        return type.find('/', slash + 1) == std::string_view::npos;
    }

    // The base64 text GMime writes for the content: a spooled file's mark, the encoded
    // bytes of a part read from a message as they came, or the bytes encoded here.
    bool content(const AttachmentData& a) {
        if (auto parsed = std::dynamic_pointer_cast<const PartSource>(a.source())) {
            if (GMimeDataWrapper* encoded = parsed->encoded()) return raw_base64(encoded);
        }
        if (auto file = std::dynamic_pointer_cast<const FileContent>(a.source())) {
            if (!marks_) return false;
            out_ += marks_->add(file);
            return true;
        }
        const std::string& bytes = a.content();
        platform::append_base64_lines(reinterpret_cast<const unsigned char*>(bytes.data()),
                                      bytes.size(), out_);
        return true;
    }

    // Base64 read from a message goes again as it came; only text of the base64 alphabet
    // in whole lines, which no filter of GMime's changes.
    bool raw_base64(GMimeDataWrapper* encoded) {
        if (g_mime_data_wrapper_get_encoding(encoded) != GMIME_CONTENT_ENCODING_BASE64)
            return false;
        GMimeStream* stream = g_mime_data_wrapper_get_stream(encoded);
        if (!stream || g_mime_stream_reset(stream) != 0) return false;
        const size_t start = out_.size();
        char buffer[16384];
        for (;;) {
            const ssize_t n = g_mime_stream_read(stream, buffer, sizeof buffer);
            if (n < 0) return false;
            if (n == 0) break;
            out_.append(buffer, static_cast<size_t>(n));
        }
        for (size_t i = start; i < out_.size(); ++i) {
            const char c = out_[i];
            if (!is_alnum(c) && c != '+' && c != '/' && c != '=' && c != '\n') return false;
        }
        return out_.size() == start || out_.back() == '\n';
    }

    std::string& out_;
    SpoolMarks* marks_;
};

bool write_body(const MessageData& m, DirectWriter& w) {
    // As the GMime path: pictures an HTML body refers to by content id go with it in
    // multipart/related, as long as that keeps the order of the attachments.
    size_t related = 0;
    if (!m.html.empty()) {
        while (related < m.attachments.size() && !m.attachments[related].content_id.empty() &&
               m.attachments[related].method == AttachMethod::ByValue)
            ++related;
    }
    const bool mixed = related < m.attachments.size();
    const bool alternative = !m.html.empty() && !m.body.empty();
    std::string mixed_boundary, alternative_boundary, related_boundary;
    if (mixed) {
        mixed_boundary = new_boundary();
        w.begin_multipart(mixed_boundary, "mixed");
        w.next_part(mixed_boundary);
    }
    if (alternative) {
        alternative_boundary = new_boundary();
        w.begin_multipart(alternative_boundary, "alternative");
        w.next_part(alternative_boundary);
        if (!w.text_part("plain", m.body)) return false;
        w.end_part();
        w.next_part(alternative_boundary);
    }
    if (!m.html.empty()) {
        if (related > 0) {
            related_boundary = new_boundary();
            w.begin_multipart(related_boundary, "related");
            w.next_part(related_boundary);
        }
        if (!w.text_part("html", m.html)) return false;
        if (related > 0) {
            w.end_part();
            for (size_t i = 0; i < related; ++i) {
                w.next_part(related_boundary);
                if (!w.attachment_part(m.attachments[i], true)) return false;
                w.end_part();
            }
            w.end_multipart(related_boundary);
        }
    } else if (!w.text_part("plain", m.body)) {
        return false;
    }
    if (alternative) {
        w.end_part();
        w.end_multipart(alternative_boundary);
    }
    if (mixed) {
        w.end_part();
        for (size_t i = related; i < m.attachments.size(); ++i) {
            w.next_part(mixed_boundary);
            if (!w.attachment_part(m.attachments[i], false)) return false;
            w.end_part();
        }
        w.end_multipart(mixed_boundary);
    }
    return true;
}

}  // namespace

std::string with_numbered_boundaries(std::string text) {
    std::vector<std::string> found;
    const std::string key = "boundary=\"";
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
        const size_t start = at + key.size();
        const size_t end = text.find('"', start);
        if (end == std::string::npos) break;
        found.push_back(text.substr(start, end - start));
    }
    for (size_t i = 0; i < found.size(); ++i) {
        if (found[i].empty()) continue;
        const std::string name = "B" + std::to_string(i) + "B";
        for (size_t at = text.find(found[i]); at != std::string::npos;
             at = text.find(found[i], at + name.size()))
            text.replace(at, found[i].size(), name);
    }
    return text;
}

std::optional<std::string> direct_message_text(const MessageData& m, const WriteStamps& stamps,
                                               SpoolMarks* marks) {
    std::string out;
    out.reserve(4096 + m.body.size() + m.html.size() * 4 / 3);
    for (const auto& [name, value] : headers_with_stamps(m, stamps))
        if (!append_header(out, name, value)) return std::nullopt;
    for (const auto& [key, value] : m.fields) {
        if (value.empty()) continue;
        if (!append_header(out, "X-Trimly-" + canonical_field_name(key), value))
            return std::nullopt;
    }
    for (const NamedProperty& p : m.named) {
        if (!append_plain(out, "X-Trimly-Named-Property", named_property_value(p)))
            return std::nullopt;
    }
    out += "MIME-Version: 1.0\n";
    const size_t marks_before = marks ? marks->files.size() : 0;
    DirectWriter writer(out, marks);
    if (!write_body(m, writer) || !starts_with_header(out)) {
        // The GMime path makes its own marks.
        if (marks) marks->files.resize(marks_before);
        return std::nullopt;
    }
    return out;
}

}  // namespace mailhost
