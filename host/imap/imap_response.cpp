/*
 * Parses IMAP server responses, one per read_response call, from a ResponseSource. A status line
 * (OK, NO, BAD, BYE, PREAUTH) is split into its bracketed code and text without any value parsing.
 * A data line is handed to Cursor, which parses atoms, quoted strings, literals, NIL and nested
 * lists. When a literal ends a line, Cursor reads its bytes and then continues on the next line
 * from the source. Literals of at least kSpoolLiteralFrom bytes go to the caller's spool sink when
 * one is given, leaving only their size in the Value.
 */
#include "host/imap/imap_response.h"

#include <charconv>

#include "platform/base/host_error.h"
#include "platform/base/text.h"

namespace mailhost::imap {

namespace {

constexpr long kProtocolError = 57;  // a device I/O error to the logic

// Every malformed answer ends here, so callers get one error number with the message prefixed.
[[noreturn]] void protocol_error(const std::string& what) {
    throw platform::HostError(kProtocolError, "The server's answer cannot be read: " + what);
}

// Walks a response across its lines: a literal "{N}" at a line's end is followed by N
// bytes, then the rest of the response on the next line.
class Cursor {
  public:
    Cursor(ResponseSource* source, const std::function<void(std::string_view)>* spool,
           std::string first)
        : source_(source), spool_(spool), line_(std::move(first)) {}
    // Built from one line alone, it has no source, so a literal makes parse_literal fail.
    explicit Cursor(std::string_view line) : line_(line) {}

    bool at_end() const { return pos_ >= line_.size(); }
    char peek() const { return at_end() ? '\0' : line_[pos_]; }
    void skip_spaces() {
        while (!at_end() && line_[pos_] == ' ') ++pos_;
    }

    Value parse_value(int depth = 0) {
        // The depth cap bounds the recursion a server's deeply nested lists could cause.
        if (depth > 64) protocol_error("lists nested too deep");
        skip_spaces();
        const char c = peek();
        if (c == '(') return parse_list(depth);
        if (c == '"') return parse_quoted();
        if (c == '{') return parse_literal();
        return parse_atom();
    }

    std::vector<Value> parse_all() {
        std::vector<Value> out;
        for (skip_spaces(); !at_end(); skip_spaces()) {
            // A stray ')' at top level is an error; parse_list consumes its own closing one.
            if (peek() == ')') protocol_error("an unopened ')'");
            out.push_back(parse_value());
        }
        return out;
    }

  private:
    Value parse_list(int depth) {
        Value v;
        v.kind = Value::Kind::List;
        ++pos_;
        for (;;) {
            skip_spaces();
            if (at_end()) protocol_error("a list without its end");
            if (peek() == ')') {
                ++pos_;
                return v;
            }
            v.items.push_back(parse_value(depth + 1));
        }
    }

    Value parse_quoted() {
        Value v;
        v.kind = Value::Kind::String;
        ++pos_;
        while (!at_end()) {
            char c = line_[pos_++];
            if (c == '"') return v;
            // A backslash takes the next byte literally, so "a\"b" yields a"b. A trailing
            // backslash at the line's end is kept as is.
            if (c == '\\' && !at_end()) c = line_[pos_++];
            v.text += c;
        }
        protocol_error("a quoted string without its end");
    }

    Value parse_literal() {
        const size_t close = line_.find('}', pos_);
        // The "{N}" must close the line, since the literal's bytes follow the CRLF.
        if (close == std::string::npos || close + 1 != line_.size() || !source_)
            protocol_error("a literal not at a line's end");
        std::string_view digits(line_.data() + pos_ + 1, close - pos_ - 1);
        // A "{N+}" form has its '+' dropped before the length is read.
        if (!digits.empty() && digits.back() == '+') digits.remove_suffix(1);
        std::uint64_t n = 0;
        const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        if (r.ec != std::errc() || r.ptr != digits.data() + digits.size())
            protocol_error("a literal's length");
        Value v;
        v.kind = Value::Kind::String;
        if (spool_ && n >= kSpoolLiteralFrom) {
            source_->read_to(n, *spool_);
            v.spooled = n;
        } else {
            source_->read_bytes(n, v.text);
        }
        // After the literal, the rest of the response comes on a new line, and parsing resumes at
        // its start.
        line_ = source_->read_line();
        pos_ = 0;
        return v;
    }

    Value parse_atom() {
        Value v;
        v.kind = Value::Kind::Atom;
        int brackets = 0;
        while (!at_end()) {
            const char c = line_[pos_];
            // Brackets keep an item such as BODY[HEADER.FIELDS (X)] as one atom, spaces and
            // parentheses included.
            if (brackets == 0 && (c == ' ' || c == '(' || c == ')')) break;
            if (c == '[') ++brackets;
            if (c == ']' && brackets > 0) --brackets;
            v.text += c;
            ++pos_;
        }
        if (v.text.empty()) protocol_error("an empty value");
        // NIL matches without case and becomes a Nil value with empty text.
        if (platform::iequals(v.text, "NIL")) {
            v.kind = Value::Kind::Nil;
            v.text.clear();
        }
        return v;
    }

    ResponseSource* source_ = nullptr;
    const std::function<void(std::string_view)>* spool_ = nullptr;
    std::string line_;
    size_t pos_ = 0;
};

std::string upper(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = platform::ascii_upper(c);
    return r;
}

bool is_status(std::string_view word) {
    for (const char* s : {"OK", "NO", "BAD", "BYE", "PREAUTH"})
        if (platform::iequals(word, s)) return true;
    return false;
}

// "[CODE ...] text" after a status word.
void split_status_text(std::string_view rest, Response& r) {
    rest = platform::trim_blanks(rest);
    if (!rest.empty() && rest.front() == '[') {
        const size_t close = rest.find(']');
        // Without a closing ']', no code is taken and the whole rest becomes the text. "[APPENDUID
        // 3 12] Done" gives the code "APPENDUID 3 12" and the text "Done".
        if (close != std::string_view::npos) {
            r.code = std::string(rest.substr(1, close - 1));
            rest = platform::trim_blanks(rest.substr(close + 1));
        }
    }
    r.text = std::string(rest);
}

}  // namespace

bool Value::is(std::string_view atom) const {
    return kind == Kind::Atom && platform::iequals(text, atom);
}

std::optional<std::uint64_t> Value::number() const {
    if (kind != Kind::Atom || text.empty()) return std::nullopt;
    std::uint64_t n = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), n);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
    return n;
}

const Value& Value::at(size_t i) const {
    // One shared Nil is returned by reference for out-of-range or non-list access, so callers can
    // chain at() calls without checks.
    static const Value nil;
    return kind == Kind::List && i < items.size() ? items[i] : nil;
}

std::string Response::name() const {
    if (values.empty()) return {};
    // For "* 3 FETCH (...)" the first value is a number, so the name is taken from "FETCH". For "*
    // CAPABILITY ..." it is the first value.
    const Value& first = values[0].number() && values.size() > 1 ? values[1] : values[0];
    return upper(first.text);
}

Response read_response(ResponseSource& source, const std::function<void(std::string_view)>* spool) {
    std::string line = source.read_line();
    Response r;
    // A continuation line has no tag; its text is whatever follows the '+'.
    if (line.starts_with("+")) {
        r.kind = Response::Kind::Continuation;
        r.text = platform::trim_blanks(std::string_view(line).substr(1));
        return r;
    }
    const size_t space = line.find(' ');
    if (space == std::string::npos) protocol_error("a line without a tag: " + line.substr(0, 80));
    r.tag = line.substr(0, space);
    r.kind = r.tag == "*" ? Response::Kind::Untagged : Response::Kind::Tagged;
    std::string_view after(line);
    after.remove_prefix(space + 1);
    const size_t word_end = after.find(' ');
    const std::string_view word = after.substr(0, word_end);
    // Status lines skip the Cursor, so their text is never parsed as values.
    if (is_status(word)) {
        r.status = upper(word);
        split_status_text(word_end == std::string_view::npos ? "" : after.substr(word_end), r);
        return r;
    }
    // Only untagged lines may carry data; a tagged one must end a command with a status.
    if (r.kind == Response::Kind::Tagged) protocol_error("a tagged line without a status");
    Cursor c(&source, spool, std::string(after));
    r.values = c.parse_all();
    return r;
}

std::vector<Value> parse_values(std::string_view line) {
    Cursor c(line);
    return c.parse_all();
}

bool needs_literal(std::string_view s) {
    for (unsigned char c : s)
        if (c == '\r' || c == '\n' || c == 0 || c >= 0x80) return true;
    return false;
}

std::string imap_quoted(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        // Only '"' and '\' need escaping inside quotes, so a"b becomes "a\"b".
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace mailhost::imap
