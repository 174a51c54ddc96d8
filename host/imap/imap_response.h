#pragma once
// What an IMAP server answers (RFC 3501 section 7): one response per call, its data read
// into values (atoms, strings, NIL, parenthesised lists), literals included. A literal too
// large to hold goes to the reader's spool instead, so a message body never has to be
// whole in memory.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mailhost::imap {

struct Value {
    enum class Kind { Atom, String, Nil, List };
    Kind kind = Kind::Nil;
    std::string text;           // an atom's or a string's bytes
    std::vector<Value> items;   // a list's values
    std::uint64_t spooled = 0;  // a literal that went to the spool: its size (text empty)

    bool is_list() const { return kind == Kind::List; }
    bool is_nil() const { return kind == Kind::Nil; }
    // An atom compared without case ("FETCH", "\\Sent").
    bool is(std::string_view atom) const;
    // The text of a string or an atom; empty for NIL and lists.
    const std::string& str() const { return text; }
    // A number atom; nullopt for anything else.
    std::optional<std::uint64_t> number() const;
    // The list's item at `i`, or a NIL value past its end (or when this is no list).
    const Value& at(size_t i) const;
};

struct Response {
    enum class Kind { Untagged, Tagged, Continuation };
    Kind kind = Kind::Untagged;
    std::string tag;            // for tagged ones
    std::string status;         // OK NO BAD BYE PREAUTH (upper case), empty for data
    std::string code;           // the response code in brackets ("APPENDUID 3 12"), if any
    std::string text;           // a status response's human text after the code
    std::vector<Value> values;  // a data response: "3", "FETCH", (...)
    // The data response's name: "LIST", "FETCH" (after a number), "CAPABILITY"...
    std::string name() const;
};

// Where the reader gets the bytes of responses.
class ResponseSource {
  public:
    virtual ~ResponseSource() = default;
    // One line without its CRLF; HostError when the connection fails or ends.
    virtual std::string read_line() = 0;
    // `n` bytes of a literal into `out`.
    virtual void read_bytes(std::uint64_t n, std::string& out) = 0;
    // `n` bytes of a literal handed to `sink` piece by piece.
    virtual void read_to(std::uint64_t n, const std::function<void(std::string_view)>& sink) = 0;
};

// Literals at least this large go to the spool sink when one is given.
inline constexpr std::uint64_t kSpoolLiteralFrom = 64 * 1024;

// Reads one response. `spool` receives large literals (see kSpoolLiteralFrom).
Response read_response(ResponseSource& source,
                       const std::function<void(std::string_view)>* spool = nullptr);

// Parses the values of one line that holds no literal (tests, and response codes).
std::vector<Value> parse_values(std::string_view line);

// A string as the server must read it: an atom-safe quoted string, or a literal text
// ("{N}\r\n...") when it holds bytes a quoted string cannot.
bool needs_literal(std::string_view s);
std::string imap_quoted(std::string_view s);

}  // namespace mailhost::imap
