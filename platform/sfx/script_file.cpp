/*
 * Keeps a script as an ordered list of numbered entries, each holding either a number or a text,
 * and converts it to and from a line-based text. The text is a header line followed by one "N
 * <entry> <number>" or "T <entry> <escaped text>" line per entry, in insertion order. Both setters
 * go through slot, which reuses the entry with the same number or appends a new one, so entry
 * numbers stay unique and keep their first position. parse rebuilds a Script through those same
 * setters, so a repeated entry line overwrites the earlier value in place. load_script and
 * save_script add the file side and map each outcome to a factory code.
 */
#include "platform/sfx/script_file.h"

#include <cerrno>
#include <charconv>

#include "platform/base/posix.h"
#include "platform/sfx/sfx_factory.h"

namespace platform::sfx {

namespace {

// Upper-case digits only; unescape accepts either case, so lower-case escapes written by hand
// still read back.
constexpr char kHex[] = "0123456789ABCDEF";

// Control bytes and the backslash are escaped, and so is a blank at the end, which
// editors would strip; everything else (UTF-8 included) stands as it is.
std::string escape(std::string_view text) {
    // Works byte by byte, so a multi-byte UTF-8 character is copied unchanged as a run of bytes.
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Read as unsigned so that bytes from 0x80 up compare above 0x20 and pass through as they
        // are.
        auto c = static_cast<unsigned char>(text[i]);
        if (c == '\\') {
            out += "\\\\";
        } else if (c < 0x20 || c == 0x7f || (c == ' ' && i + 1 == text.size())) {
            // Two hex digits per byte, high nibble first: a tab (9) becomes \x09 and a final blank
            // (32) becomes \x20, which unescape turns back into the same byte.
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Gives the value 0..15 of one hex digit in either case, or -1 for anything else.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The inverse of escape. Only "\\" and "\x" followed by two hex digits are escapes. Any other
// backslash makes the whole text invalid, including one at the very end or "\x" with fewer than
// two hex digits after it.
std::optional<std::string> unescape(std::string_view in) {
    std::string out;
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '\\') {
            out += in[i];
            continue;
        }
        if (i + 1 < in.size() && in[i + 1] == '\\') {
            out += '\\';
            ++i;
        } else if (i + 3 < in.size() && in[i + 1] == 'x' && hex_digit(in[i + 2]) >= 0 &&
                   hex_digit(in[i + 3]) >= 0) {
            // For example, "\x7f" gives 7*16+15 = 127.
            out += static_cast<char>(hex_digit(in[i + 2]) * 16 + hex_digit(in[i + 3]));
            // Skips the 'x' and the first digit; the loop's ++i then passes the second digit.
            i += 3;
        } else {
            return std::nullopt;
        }
    }
    return out;
}

// Succeeds only when from_chars read the whole view and the value fits T. An empty view, a leading
// '+' or blank, trailing text and an out-of-range value all fail.
template <class T>
bool parse_number(std::string_view s, T& out) {
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size();
}

}  // namespace

// A linear search keeps the entries in insertion order. A new number is appended as a zero number
// entry, which the calling setter then overwrites.
ScriptEntry& Script::slot(std::int32_t entry) {
    for (auto& e : entries_)
        if (e.number == entry) return e;
    entries_.push_back(ScriptEntry{entry, false, 0, {}});
    return entries_.back();
}

const ScriptEntry* Script::find(std::int32_t entry) const {
    for (const auto& e : entries_)
        if (e.number == entry) return &e;
    return nullptr;
}

// Resetting the fields of the other kind leaves each entry holding only the value of its current
// kind.
void Script::set_number(std::int32_t entry, std::int32_t value) {
    ScriptEntry& e = slot(entry);
    e.is_text = false;
    e.value = value;
    e.text.clear();
}

void Script::set_text(std::int32_t entry, std::string text) {
    ScriptEntry& e = slot(entry);
    e.is_text = true;
    e.value = 0;
    e.text = std::move(text);
}

// Gives nothing both for an absent entry and for one that holds text, so a caller cannot tell
// these two cases apart.
std::optional<std::int32_t> Script::number(std::int32_t entry) const {
    const ScriptEntry* e = find(entry);
    if (!e || e->is_text) return std::nullopt;
    return e->value;
}

std::optional<std::string> Script::text(std::int32_t entry) const {
    const ScriptEntry* e = find(entry);
    if (!e || !e->is_text) return std::nullopt;
    return e->text;
}

// Writes the entries in vector order, with numbers in decimal. The output always ends with a
// newline, and an empty script is just the header line.
std::string Script::serialize() const {
    std::string out(kScriptHeader);
    out += '\n';
    for (const auto& e : entries_) {
        out += e.is_text ? "T " : "N ";
        out += std::to_string(e.number);
        out += ' ';
        out += e.is_text ? escape(e.text) : std::to_string(e.value);
        out += '\n';
    }
    return out;
}

std::optional<Script> Script::parse(std::string_view content) {
    Script script;
    bool header = false;
    // Splits the content on '\n'. A last line without a newline is still read, and a trailing
    // newline produces no extra empty line.
    while (!content.empty()) {
        size_t nl = content.find('\n');
        std::string_view line = content.substr(0, nl);
        content = nl == std::string_view::npos ? std::string_view{} : content.substr(nl + 1);
        // Accepts CRLF files by dropping a single '\r' before each newline.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // The very first line must be exactly the header; comment and blank lines are skipped only
        // after it.
        if (!header) {
            if (line != kScriptHeader) return std::nullopt;
            header = true;
            continue;
        }
        // Blank lines and '#' lines are not kept, so a script that is parsed and then serialized
        // loses them.
        if (line.empty() || line.front() == '#') continue;
        // "N <entry> <number>" or "T <entry> <text>"
        if (line.size() < 3 || (line[0] != 'N' && line[0] != 'T') || line[1] != ' ')
            return std::nullopt;
        const bool is_text = line[0] == 'T';
        // Leaves "<entry> <value>"; for example, "T 101 out.exe" becomes "101 out.exe".
        line.remove_prefix(2);
        // An empty text may have lost its separating blank to an editor.
        size_t blank = line.find(' ');
        // With no blank, the whole rest of the line is the entry number and the value is empty. So
        // "T 5" gives entry 5 with an empty text, while "N 5" fails because an empty number does
        // not parse.
        std::int32_t entry = 0;
        if (!parse_number(line.substr(0, blank), entry)) return std::nullopt;
        std::string_view value =
            blank == std::string_view::npos ? std::string_view{} : line.substr(blank + 1);
        if (!is_text) {
            std::int32_t n = 0;
            if (!parse_number(value, n)) return std::nullopt;
            script.set_number(entry, n);
        } else {
            auto text = unescape(value);
            if (!text) return std::nullopt;
            script.set_text(entry, std::move(*text));
        }
    }
    // Empty content never reaches the header check, so it is rejected here.
    if (!header) return std::nullopt;
    return script;
}

// read_file returns an errno value, 0 on success. A missing file, or a path running through
// something that is not a folder, counts as missing; OpenScript takes that as the cue to create
// the script.
std::int16_t load_script(const std::string& path, Script& out) {
    std::string content;
    if (int e = posix::read_file(path, content)) {
        return e == ENOENT || e == ENOTDIR ? kScriptMissing : kCannotReadScript;
    }
    auto script = Script::parse(content);
    if (!script) return kScriptUnusable;
    // out is changed only on success; on any error code it keeps what it held.
    out = std::move(*script);
    return kFactoryOk;
}

// Writes the whole serialized script through durable_write with mode 0600 and keep_mode set. Any
// non-zero result becomes kCannotWriteScript.
std::int16_t save_script(const std::string& path, const Script& script) {
    posix::DurableWrite how;
    how.mode = 0600;
    how.keep_mode = true;
    return posix::durable_write(path, script.serialize(), how) ? kCannotWriteScript : kFactoryOk;
}

}  // namespace platform::sfx
