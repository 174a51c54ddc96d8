// The structure scan follows GMime's reading of a message where that reading is plain:
// a header block ends at its first empty line, a part ends at the first line that is a
// boundary of it or of any part around it (the innermost tried first, its closing form
// before its opening one), and a boundary line may carry blanks after it. Anything it
// would have to guess at throws Unsure, and the full read decides.
#include "host/store/message_scan.h"

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "host/store/text_util.h"

namespace mailhost {

namespace {

struct Unsure {};

// Deeper nesting than mail programs write is left to the full read.
constexpr size_t kMaxDepth = 8;
// What the full read looks at to tell a message from other text.
constexpr size_t kFirstLineWindow = 64 * 1024;

bool is_token_char(unsigned char c) {
    if (c <= 32 || c >= 127) return false;
    return std::strchr("()<>@,;:\\\"/[]?=", c) == nullptr;
}

bool is_plain_name_char(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.';
}

// RFC 2046's boundary characters, without a trailing blank.
bool is_plain_boundary(std::string_view b) {
    if (b.empty() || b.size() > 70 || b.back() == ' ') return false;
    for (unsigned char c : b) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || std::strchr("'()+_,-./:=? ", c) != nullptr;
        if (!ok || c == 0) return false;
    }
    return true;
}

// A Content-Type or Content-Disposition value: a word (type/subtype, or a disposition)
// and parameters of tokens and quoted strings, nothing else.
struct FieldValue {
    std::string type, subtype;  // lower case
    std::string boundary;
    bool has_boundary = false;
    bool has_name = false;      // a "name" parameter (Content-Type)
    bool has_filename = false;  // a "filename" parameter (Content-Disposition)
};

class ValueParser {
  public:
    explicit ValueParser(std::string_view v) : v_(v) {
        for (unsigned char c : v)
            if (c < 32 && c != '\t') throw Unsure{};
    }

    FieldValue parse(bool with_subtype) {
        FieldValue out;
        skip_blanks();
        out.type = lower(token());
        if (with_subtype) {
            if (i_ >= v_.size() || v_[i_] != '/') throw Unsure{};
            ++i_;
            out.subtype = lower(token());
        }
        for (;;) {
            skip_blanks();
            if (i_ == v_.size()) return out;
            if (v_[i_] != ';') throw Unsure{};
            ++i_;
            skip_blanks();
            const std::string attr = lower(token());
            skip_blanks();
            if (i_ >= v_.size() || v_[i_] != '=') throw Unsure{};
            ++i_;
            skip_blanks();
            const std::string value =
                i_ < v_.size() && v_[i_] == '"' ? quoted() : std::string(token());
            const std::string base = attr.substr(0, attr.find('*'));
            if (base == "boundary") {
                if (attr != base || out.has_boundary) throw Unsure{};
                out.boundary = value;
                out.has_boundary = true;
            }
            if (base == "name") out.has_name = true;
            if (base == "filename") out.has_filename = true;
        }
    }

  private:
    void skip_blanks() {
        while (i_ < v_.size() && (v_[i_] == ' ' || v_[i_] == '\t')) ++i_;
    }
    std::string_view token() {
        const size_t start = i_;
        while (i_ < v_.size() && is_token_char(static_cast<unsigned char>(v_[i_]))) ++i_;
        if (i_ == start) throw Unsure{};
        return v_.substr(start, i_ - start);
    }
    std::string quoted() {
        std::string out;
        for (++i_; i_ < v_.size(); ++i_) {
            const unsigned char c = static_cast<unsigned char>(v_[i_]);
            if (c >= 127) throw Unsure{};
            if (c == '"') {
                ++i_;
                return out;
            }
            if (c == '\\') {
                if (++i_ == v_.size()) break;
            }
            out += v_[i_];
        }
        throw Unsure{};
    }
    static std::string lower(std::string_view s) { return to_lower(s); }

    std::string_view v_;
    size_t i_ = 0;
};

struct PartFields {
    std::optional<std::string> content_type, disposition;
};

struct BoundaryHit {
    size_t level;  // index into the scanner's stack of boundaries
    bool closing;
};

class Scanner {
  public:
    explicit Scanner(std::string_view bytes) : b_(bytes) {}

    long count() {
        const PartFields top = read_header_block();
        header_end_ = pos_;
        part(top);
        return attachments_;
    }
    size_t header_end() const { return header_end_; }

  private:
    // The header block from here to its empty line, which it passes.
    PartFields read_header_block() {
        PartFields out;
        std::string* current = nullptr;
        for (;;) {
            const size_t nl = b_.find('\n', pos_);
            // A block the file ends in, without its empty line.
            if (nl == std::string_view::npos) throw Unsure{};
            std::string_view line = b_.substr(pos_, nl - pos_);
            pos_ = nl + 1;
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            if (line.empty()) return out;
            if (line.find('\0') != std::string_view::npos ||
                line.find('\r') != std::string_view::npos)
                throw Unsure{};
            if (line.front() == ' ' || line.front() == '\t') {
                if (line.find_first_not_of(" \t") == std::string_view::npos) throw Unsure{};
                if (current) current->append(line);
                continue;
            }
            const size_t colon = line.find(':');
            if (colon == std::string_view::npos || colon == 0 || line.front() == '-')
                throw Unsure{};
            const std::string_view name = line.substr(0, colon);
            for (unsigned char c : name)
                if (!is_plain_name_char(c)) throw Unsure{};
            std::optional<std::string>* field = nullptr;
            if (iequals(name, "Content-Type")) field = &out.content_type;
            if (iequals(name, "Content-Disposition")) field = &out.disposition;
            current = nullptr;
            if (!field) continue;
            if (field->has_value()) throw Unsure{};
            field->emplace(line.substr(colon + 1));
            current = &**field;
        }
    }

    // The part whose header block was just read: its content up to the boundary that
    // ends it (none at the end of the file).
    std::optional<BoundaryHit> part(const PartFields& fields) {
        FieldValue type;
        if (fields.content_type) {
            type = ValueParser(*fields.content_type).parse(true);
        } else {
            type.type = "text";
            type.subtype = "plain";
        }
        if (type.type == "multipart") {
            if (type.subtype == "digest") throw Unsure{};  // its parts default to messages
            return multipart(type);
        }
        if (type.type == "message") throw Unsure{};
        leaf(type, fields.disposition);
        return skip_content();
    }

    void leaf(const FieldValue& type, const std::optional<std::string>& disposition) {
        bool attachment = type.has_name;
        if (disposition) {
            const FieldValue d = ValueParser(*disposition).parse(false);
            attachment = attachment || d.type == "attachment" || d.has_filename;
        }
        const bool plain = type.type == "text" && type.subtype == "plain";
        const bool html = type.type == "text" && type.subtype == "html";
        if (!attachment && plain && !have_body_) {
            have_body_ = true;
        } else if (!attachment && html && !have_html_) {
            have_html_ = true;
        } else {
            ++attachments_;
        }
    }

    std::optional<BoundaryHit> multipart(const FieldValue& type) {
        if (!type.has_boundary || !is_plain_boundary(type.boundary) || bounds_.size() >= kMaxDepth)
            throw Unsure{};
        for (const std::string& b : bounds_)
            if (b == type.boundary) throw Unsure{};
        bounds_.push_back(type.boundary);
        const size_t level = bounds_.size() - 1;
        std::optional<BoundaryHit> hit = skip_content();  // the prologue
        for (;;) {
            if (!hit || hit->level != level) {
                // The file ends, or a boundary of a part around this one does.
                bounds_.pop_back();
                return hit;
            }
            pass_line();
            if (hit->closing) {
                bounds_.pop_back();
                return skip_content();  // the epilogue
            }
            const PartFields fields = read_header_block();
            hit = part(fields);
        }
    }

    // Moves to the start of the next boundary line of any open multipart, or to the end.
    std::optional<BoundaryHit> skip_content() {
        const size_t end = b_.size();
        if (bounds_.empty()) {
            pos_ = end;
            return std::nullopt;
        }
        const char* base = b_.data();
        const size_t from = pos_;
        size_t p = pos_;
        while (p < end) {
            const void* dash = std::memchr(base + p, '-', end - p);
            if (!dash) break;
            const size_t q = static_cast<size_t>(static_cast<const char*>(dash) - base);
            if (q + 1 < end && base[q + 1] == '-' && (q == from || base[q - 1] == '\n')) {
                if (auto hit = boundary_at(q)) {
                    pos_ = q;
                    return hit;
                }
            }
            p = q + 1;
        }
        pos_ = end;
        return std::nullopt;
    }

    std::optional<BoundaryHit> boundary_at(size_t start) const {
        const size_t nl = b_.find('\n', start);
        const std::string_view line =
            b_.substr(start, (nl == std::string_view::npos ? b_.size() : nl) - start);
        for (size_t level = bounds_.size(); level-- > 0;) {
            const std::string& b = bounds_[level];
            if (line.size() < 2 + b.size() || line.compare(2, b.size(), b) != 0) continue;
            const std::string_view rest = line.substr(2 + b.size());
            if (blanks_only(rest)) return BoundaryHit{level, false};
            if (rest.starts_with("--") && blanks_only(rest.substr(2)))
                return BoundaryHit{level, true};
        }
        return std::nullopt;
    }

    // Blanks (a CR among them) may follow a boundary; another control character there
    // is something to guess at.
    static bool blanks_only(std::string_view rest) {
        bool blanks = true;
        for (unsigned char c : rest) {
            if (c == ' ' || c == '\t' || c == '\r') continue;
            if (c < 32 || c == 127) throw Unsure{};
            blanks = false;
        }
        return blanks;
    }

    void pass_line() {
        const size_t nl = b_.find('\n', pos_);
        pos_ = nl == std::string_view::npos ? b_.size() : nl + 1;
    }

    std::string_view b_;
    size_t pos_ = 0;
    std::vector<std::string> bounds_;  // innermost last
    bool have_body_ = false, have_html_ = false;
    long attachments_ = 0;
    size_t header_end_ = 0;
};

}  // namespace

StructureScan scan_structure(std::string_view bytes) {
    if (!starts_with_header(bytes.substr(0, kFirstLineWindow)))
        return {StructureScan::Verdict::NotAMessage, 0};
    // An mbox "From " line first: left to the full read.
    if (bytes.starts_with("From ")) return {};
    try {
        Scanner scanner(bytes);
        const long attachments = scanner.count();
        return {StructureScan::Verdict::Counted, attachments, scanner.header_end()};
    } catch (const Unsure&) {
        return {};
    }
}

}  // namespace mailhost
