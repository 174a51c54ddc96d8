/*
 * Holds one registry hive in memory as a tree of keys with case-insensitive lookup, converts it to
 * and from .reg text, and keeps it in step with its file. HiveData stores nodes in a vector
 * indexed by KeyId, and order_ records creation order so serialize_hive writes parents before
 * children. parse_hive first joins continued hex lines in logical_lines, then feeds each
 * significant line to HiveParser, which creates keys through HiveData::create. HiveFile caches the
 * parsed data under mutex_ and rereads when the file's stamp changes or cannot be trusted. Its
 * write takes an flock on a separate .lock file, reloads from disk, applies the caller's change
 * and writes the result with durable_write.
 */
#include "platform/registry/hive.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unordered_set>

#include "platform/base/posix.h"
#include "platform/base/text.h"

namespace platform::registry::detail {

namespace fs = std::filesystem;

// Every case-insensitive comparison in this file goes through fold: child lookup, value lookup,
// the root-name check and duplicate value names.
std::string fold(std::string_view s) {
    return platform::to_lower(s);
}

namespace {

// Characters, not bytes: a name in UTF-8 counts each character once.
std::size_t character_count(std::string_view s) {
    // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx). For example, "é" is C3 A9
    // and counts as one character.
    return static_cast<std::size_t>(std::count_if(
        s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Calls f with each name of a path ("" names nothing).
template <class F>
void for_each_name(std::string_view path, F&& f) {
    // For "a\b", f is called with "a" and then "b". A trailing backslash, as in "a\", gives a
    // final empty name, which key_path_problem rejects.
    if (path.empty()) return;
    while (true) {
        std::size_t slash = path.find('\\');
        f(path.substr(0, slash));
        if (slash == std::string_view::npos) return;
        path.remove_prefix(slash + 1);
    }
}

}  // namespace

// Reports only the first problem it finds. Depth is checked before the name, so the 513th name
// reports depth even if it is empty. The root path "" has no names and so no problem.
std::string key_path_problem(std::string_view path) {
    std::size_t depth = 0;
    std::string problem;
    for_each_name(path, [&](std::string_view name) {
        if (!problem.empty()) return;
        if (++depth > kMaxKeyDepth)
            problem = "key path deeper than " + std::to_string(kMaxKeyDepth) + " levels";
        else if (name.empty())
            problem = "empty key name in " + std::string(path.substr(0, 200));
        else if (character_count(name) > kMaxKeyNameLength)
            problem = "key name longer than " + std::to_string(kMaxKeyNameLength) +
                      " characters: " + std::string(name.substr(0, 40)) + "...";
    });
    return problem;
}

// Scans linearly and folds each stored name on every call, returning the first match. The parser
// refuses duplicate folded names within a key.
HiveValue* HiveKey::find_value(std::string_view value_name) {
    std::string f = fold(value_name);
    for (auto& v : values)
        if (fold(v.name) == f) return &v;
    return nullptr;
}

// by_name is keyed by folded name, so "Foo" and "FOO" find the same child.
HiveData::KeyId HiveData::child(KeyId parent, std::string_view name) const {
    const auto& index = nodes_[parent].by_name;
    auto it = index.find(fold(name));
    return it == index.end() ? kNone : it->second;
}

// Before anything is created, even the root path "" is kNone. Once a name is missing, id stays
// kNone and the remaining names are skipped.
HiveData::KeyId HiveData::find_id(std::string_view path) const {
    if (nodes_.empty()) return kNone;
    KeyId id = 0;
    for_each_name(path, [&](std::string_view name) {
        if (id != kNone) id = child(id, name);
    });
    return id;
}

HiveKey* HiveData::find(std::string_view path) {
    KeyId id = find_id(path);
    return id == kNone ? nullptr : &nodes_[id].key;
}

const HiveKey* HiveData::find(std::string_view path) const {
    KeyId id = find_id(path);
    return id == kNone ? nullptr : &nodes_[id].key;
}

// Ids are vector indices and are never reused. Because pushing may reallocate nodes_, the returned
// reference is invalidated by any later call that adds a node.
HiveKey& HiveData::create(std::string_view path) {
    if (nodes_.empty()) {
        nodes_.emplace_back();
        order_.push_back(0);
    }
    // The ancestors keep the case they were created with: a key without values is not
    // written to the file, so its name survives only in its descendants' paths.
    KeyId id = 0;
    for_each_name(path, [&](std::string_view name) {
        KeyId next = child(id, name);
        if (next == kNone) {
            next = nodes_.size();
            Node node;
            node.key.name = std::string(name);
            node.parent = id;
            nodes_.push_back(std::move(node));
            nodes_[id].children.push_back(next);
            nodes_[id].by_name.emplace(fold(name), next);
            order_.push_back(next);
        }
        id = next;
    });
    return nodes_[id].key;
}

// Walks parent links up to the root (id 0), then joins the names in reverse. For b under a, names
// is [b, a], giving "a\b"; the root gives "". size reserves one extra byte per name for the
// separators.
std::string HiveData::path_of(KeyId id) const {
    std::vector<const std::string*> names;
    std::size_t size = 0;
    for (; id != 0; id = nodes_[id].parent) {
        names.push_back(&nodes_[id].key.name);
        size += names.back()->size() + 1;
    }
    std::string path;
    path.reserve(size);
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        if (!path.empty()) path += '\\';
        path += **it;
    }
    return path;
}

std::vector<std::string> HiveData::children(std::string_view path) const {
    std::vector<std::string> names;
    KeyId id = find_id(path);
    if (id == kNone) return names;
    for (KeyId c : nodes_[id].children) names.push_back(nodes_[c].key.name);
    return names;
}

bool HiveData::has_children(std::string_view path) const {
    KeyId id = find_id(path);
    return id != kNone && !nodes_[id].children.empty();
}

// Dropping the root empties the whole hive. Otherwise the key is unlinked from its parent's
// children and by_name, so find_id can no longer reach it.
void HiveData::drop(KeyId id) {
    if (id == 0) {
        nodes_.clear();
        order_.clear();
        return;
    }
    Node& parent = nodes_[nodes_[id].parent];
    std::erase(parent.children, id);
    parent.by_name.erase(fold(nodes_[id].key.name));
    // The subtree stays in nodes_ unreachable; only the order forgets it.
    std::vector<bool> gone(nodes_.size(), false);
    std::vector<KeyId> pending{id};
    while (!pending.empty()) {
        KeyId k = pending.back();
        pending.pop_back();
        gone[k] = true;
        pending.insert(pending.end(), nodes_[k].children.begin(), nodes_[k].children.end());
    }
    std::erase_if(order_, [&](KeyId k) { return gone[k]; });
}

void HiveData::erase(std::string_view path) {
    if (KeyId id = find_id(path); id != kNone) drop(id);
}

// Same as erase, because drop already removes the whole subtree.
void HiveData::erase_tree(std::string_view path) {
    erase(path);
}

// ---- the .reg text format ----

namespace {

// parse_hive also accepts "REGEDIT4" as the header.
constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";

// Writes lowercase two-digit bytes joined by commas on one line. For example {0x01, 0xAB} gives
// "01,ab", and an empty vector gives "".
std::string hex_bytes(const std::vector<std::uint8_t>& data) {
    std::string s;
    char buf[4];
    for (size_t i = 0; i < data.size(); ++i) {
        std::snprintf(buf, sizeof buf, "%02x", data[i]);
        if (i) s += ',';
        s += buf;
    }
    return s;
}

// Escapes only backslash and quote; read_quoted reverses this by taking the character after any
// backslash literally.
std::string quote(std::string_view s) {
    std::string r = "\"";
    for (char c : s) {
        if (c == '\\' || c == '"') r += '\\';
        r += c;
    }
    return r + '"';
}

// Text that can stand between quotes and read back byte for byte.
bool plain_text(const std::vector<std::uint8_t>& data) {
    // Control bytes such as a newline would break the line format, so REG_SZ data containing them
    // is written in the hex(type) form instead.
    return std::none_of(data.begin(), data.end(),
                        [](std::uint8_t b) { return b < 0x20 || b == 0x7f; });
}

struct Cursor {
    std::string_view s;
    size_t i = 0;
    bool done() const { return i >= s.size(); }
    // Returns '\0' at the end, so callers can peek without checking done() first.
    char peek() const { return done() ? '\0' : s[i]; }
    void skip_blanks() {
        while (!done() && (s[i] == ' ' || s[i] == '\t')) ++i;
    }
    bool eat(std::string_view t) {
        if (s.substr(i, t.size()) == t) {
            i += t.size();
            return true;
        }
        return false;
    }
};

// Expects the cursor on the opening quote. A backslash as the very last character leaves the text
// unterminated.
bool read_quoted(Cursor& c, std::string& out, std::string& error) {
    if (!c.eat("\"")) {
        error = "expected '\"'";
        return false;
    }
    out.clear();
    while (!c.done()) {
        char ch = c.s[c.i++];
        if (ch == '"') return true;
        if (ch == '\\') {
            if (c.done()) break;
            out += c.s[c.i++];
        } else {
            out += ch;
        }
    }
    error = "unterminated quoted text";
    return false;
}

// Blank or empty text is a valid empty list. Each item must be one or two hex digits, so a
// trailing comma fails on the next pass with zero digits. For example " 0a, b " gives {0x0a,
// 0x0b}.
bool read_hex_list(std::string_view text, std::vector<std::uint8_t>& out, std::string& error) {
    out.clear();
    size_t i = 0;
    auto blanks = [&] {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    };
    blanks();
    if (i == text.size()) return true;
    while (true) {
        blanks();
        size_t start = i;
        while (i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i]))) ++i;
        if (i - start == 0 || i - start > 2) {
            error = "malformed hex byte list";
            return false;
        }
        out.push_back(static_cast<std::uint8_t>(
            std::strtoul(std::string(text.substr(start, i - start)).c_str(), nullptr, 16)));
        blanks();
        if (i == text.size()) return true;
        if (text[i] != ',') {
            error = "malformed hex byte list";
            return false;
        }
        ++i;
    }
}

}  // namespace

// Follows order_, so each key line comes after its ancestors. A key with neither values nor
// children is still written as a bare key line so that it survives a reload; the root with values
// is written as just "[root_name]".
std::string serialize_hive(const HiveData& data, std::string_view root_name) {
    std::string out(kHeader);
    out += "\n";
    for (HiveData::KeyId id : data.order()) {
        const HiveKey& key = data.key(id);
        // A key without values that has subkeys is implied by them.
        if (key.values.empty() && data.has_children(id)) continue;
        out += "\n[";
        out += root_name;
        if (std::string path = data.path_of(id); !path.empty()) out += "\\" + path;
        out += "]\n";
        for (const auto& v : key.values) {
            out += v.name.empty() ? std::string("@") : quote(v.name);
            out += '=';
            if (v.type == REG_SZ && plain_text(v.data)) {
                out += quote(std::string(v.data.begin(), v.data.end()));
            } else if (v.type == REG_DWORD && v.data.size() == 4) {
                // The DWORD is copied in host byte order, the same order read_value_data uses to
                // store it. Four bytes holding 42 give "dword:0000002a".
                std::uint32_t d;
                std::memcpy(&d, v.data.data(), 4);
                char buf[16];
                std::snprintf(buf, sizeof buf, "dword:%08x", d);
                out += buf;
            } else if (v.type == REG_BINARY) {
                out += "hex:" + hex_bytes(v.data);
            } else {
                char type[16];
                std::snprintf(type, sizeof type, "hex(%x):", v.type);
                out += type + hex_bytes(v.data);
            }
            out += '\n';
        }
    }
    return out;
}

namespace {

// One line as the parser sees it: continuation lines of a hex list joined, with the
// number of the line it started on.
struct LogicalLine {
    // The physical line, counted from 1, on which the logical line began.
    std::size_t number;
    std::string text;
};

// What is wrong with one line; parse_hive adds the line's number.
struct LineError {
    std::string what;
};

// Strips a UTF-8 byte order mark so the header comparison can match.
std::string_view without_bom(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    return text;
}

std::string_view trim_blanks_left(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    return s;
}

std::string_view trim_blanks_right(std::string_view s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Whether a line is a value whose data is a hex list ("name"=hex:..., @=hex(7):...),
// the only kind that continues on the next line. Decided by the value's own syntax, so
// a text value that merely contains "=hex" and ends with a backslash stays one line.
bool starts_hex_value(std::string_view line) {
    // Skips the quoted name while honoring backslash escapes, so `"a\"b"=hex:01,\` counts as a hex
    // value. A line like `"x"="=hex\` does not, because after '=' comes a quote rather than "hex".
    Cursor c{trim_blanks_left(line)};
    if (!c.eat("@")) {
        if (!c.eat("\"")) return false;
        while (!c.done() && c.peek() != '"')
            c.i += c.peek() == '\\' && c.i + 1 < c.s.size() ? 2 : 1;
        if (!c.eat("\"")) return false;
    }
    c.skip_blanks();
    if (!c.eat("=")) return false;
    c.skip_blanks();
    return c.eat("hex");
}

std::vector<LogicalLine> logical_lines(std::string_view text) {
    std::vector<LogicalLine> lines;
    std::size_t number = 0;
    std::size_t pos = 0;
    std::string pending;  // a hex list continued so far
    std::size_t pending_line = 0;
    while (true) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        // Lets CRLF files parse the same as LF files.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        ++number;
        const bool continued = !pending.empty();
        if (!continued) pending_line = number;
        // Continuation lines are indented; the indentation is not part of the list.
        std::string_view part = continued ? trim_blanks_left(line) : line;
        std::string_view trimmed = trim_blanks_right(part);
        // Continuation parts are left-trimmed in `part`, but starts_hex_value is given the
        // untrimmed line, which it trims itself.
        if (!trimmed.empty() && trimmed.back() == '\\' && (continued || starts_hex_value(line))) {
            trimmed.remove_suffix(1);
            pending += trimmed;
        } else {
            pending += part;
            lines.push_back({pending_line, std::move(pending)});
            pending.clear();
        }
        if (end == text.size()) break;
        pos = end + 1;
    }
    // A file that ends in the middle of a continuation still yields what was gathered so far.
    if (!pending.empty()) lines.push_back({pending_line, std::move(pending)});
    return lines;
}

// Turns the error into a LineError, which parse_hive catches and prefixes with the line number.
void read_quoted_or_throw(Cursor& c, std::string& out) {
    std::string error;
    if (!read_quoted(c, out, error)) throw LineError{error};
}

bool all_hex_digits(std::string_view s) {
    return std::all_of(s.begin(), s.end(),
                       [](char ch) { return std::isxdigit(static_cast<unsigned char>(ch)); });
}

// Callers allow at most 8 hex digits, so the result fits 32 bits.
std::uint32_t hex_number(std::string_view digits) {
    return static_cast<std::uint32_t>(std::strtoul(std::string(digits).c_str(), nullptr, 16));
}

void hex_list_or_throw(std::string_view text, std::vector<std::uint8_t>& out) {
    std::string error;
    if (!read_hex_list(text, out, error)) throw LineError{error};
}

// The data after "name=": "text", dword:, hex: or hex(type):.
void read_value_data(Cursor& c, HiveValue& v) {
    // rest is right-trimmed, so trailing blanks after dword or hex data are allowed. For example
    // "dword:ff" stores 255 as 4 bytes, and "hex(7):00,00" gives type 7 with data {0, 0}.
    std::string_view rest = trim_blanks_right(c.s.substr(c.i));
    if (c.peek() == '"') {
        std::string text;
        read_quoted_or_throw(c, text);
        c.skip_blanks();
        // Anything after a closing quote other than blanks is refused, so a line cannot carry two
        // values.
        if (!c.done()) throw LineError{"text after the closing quote"};
        v.type = REG_SZ;
        v.data.assign(text.begin(), text.end());
    } else if (rest.substr(0, 6) == "dword:") {
        std::string_view digits = rest.substr(6);
        if (digits.empty() || digits.size() > 8 || !all_hex_digits(digits))
            throw LineError{"malformed dword value"};
        std::uint32_t d = hex_number(digits);
        v.type = REG_DWORD;
        v.data.resize(4);
        std::memcpy(v.data.data(), &d, 4);
    } else if (rest.substr(0, 4) == "hex:") {
        v.type = REG_BINARY;
        hex_list_or_throw(rest.substr(4), v.data);
    } else if (rest.substr(0, 4) == "hex(") {
        std::size_t close = rest.find("):");
        if (close == std::string_view::npos) throw LineError{"malformed hex(type) value"};
        std::string_view t = rest.substr(4, close - 4);
        if (t.empty() || t.size() > 8 || !all_hex_digits(t))
            throw LineError{"malformed value type"};
        v.type = hex_number(t);
        hex_list_or_throw(rest.substr(close + 2), v.data);
    } else if (rest == "-") {
        throw LineError{"value deletions are not allowed in a hive file"};
    } else {
        throw LineError{"unknown value form: " + std::string(rest.substr(0, 200))};
    }
}

// The statements of a hive one line at a time: the header, then key lines each
// followed by its values.
class HiveParser {
  public:
    // Keeps a view of root_name and a reference to out; both must outlive the parser.
    HiveParser(std::string_view root_name, HiveData& out) : root_name_(root_name), out_(out) {}

    // parse_hive passes only left-trimmed, non-empty, non-comment lines, so front() is safe. The
    // first significant line must be the header.
    void line(std::string_view l) {
        if (!header_seen_) return header(l);
        if (l.front() == '[') return key_line(l);
        value_line(l);
    }
    bool header_seen() const { return header_seen_; }

  private:
    void header(std::string_view l) {
        if (l != kHeader && l != "REGEDIT4")
            throw LineError{"not a registry file (expected \"" + std::string(kHeader) + "\")"};
        header_seen_ = true;
    }

    // The first name must equal the root name after folding. With root name "R", the line
    // "[r\A\B]" opens key "A\B", and "[R]" or "[r]" opens the root.
    void key_line(std::string_view l) {
        if (l.back() != ']') throw LineError{"key line without closing ']'"};
        std::string_view path = l.substr(1, l.size() - 2);
        if (!path.empty() && path.front() == '-')
            throw LineError{"key deletions are not allowed in a hive file"};
        std::string_view root = path.substr(0, path.find('\\'));
        if (fold(root) != fold(root_name_))
            throw LineError{"key outside " + std::string(root_name_) + ": " +
                            std::string(path.substr(0, 200))};
        path.remove_prefix(root.size());
        if (!path.empty()) path.remove_prefix(1);
        if (std::string problem = key_path_problem(path); !problem.empty())
            throw LineError{problem};
        // Valid until the next key line: only key lines create keys.
        current_ = &out_.create(path);
        // Reopening a key that was already opened reloads its existing value names, so a duplicate
        // across two sections is still caught.
        value_names_.clear();
        for (const auto& v : current_->values) value_names_.insert(fold(v.name));
    }

    void value_line(std::string_view l) {
        if (!current_) throw LineError{"value outside a key"};
        Cursor c{l};
        HiveValue v;
        if (!c.eat("@")) read_quoted_or_throw(c, v.name);
        c.skip_blanks();
        if (!c.eat("=")) throw LineError{"expected '=' after value name"};
        c.skip_blanks();
        read_value_data(c, v);
        // Duplicate value names are detected by folded name, so "@" and "" both name the default
        // value.
        if (!value_names_.insert(fold(v.name)).second)
            throw LineError{"value named twice: " + v.name};
        current_->values.push_back(std::move(v));
    }

    std::string_view root_name_;
    HiveData& out_;
    bool header_seen_ = false;
    HiveKey* current_ = nullptr;
    std::unordered_set<std::string> value_names_;  // folded, of the current key
};

}  // namespace

bool parse_hive(std::string_view text, std::string_view root_name, HiveData& out,
                std::string& error) {
    // out is reset first; on failure, error holds only the first bad line.
    out = HiveData{};
    HiveParser parser(root_name, out);
    const std::vector<LogicalLine> lines = logical_lines(without_bom(text));
    for (const auto& [number, line] : lines) {
        std::string_view l = trim_blanks_left(line);
        if (l.empty() || l.front() == ';') continue;
        try {
            parser.line(l);
        } catch (const LineError& e) {
            error = "line " + std::to_string(number) + ": " + e.what;
            return false;
        }
    }
    // Without a header, the text is accepted only if every line is blank. A file holding only
    // comments is refused; empty text yields an empty hive.
    if (!parser.header_seen()) {
        // Comments alone do not make a registry file; an empty one is a new hive.
        for (const auto& [number, line] : lines)
            if (line.find_first_not_of(" \t") != std::string::npos) {
                error = "line " + std::to_string(number) + ": not a registry file";
                return false;
            }
    }
    return true;
}

// ---- the file ----

namespace {

using platform::posix::Fd;

// Permission and read-only-filesystem errors map to ERROR_ACCESS_DENIED, and every other errno to
// ERROR_CANTWRITE.
LONG errno_code(int e) {
    switch (e) {
        case EACCES:
        case EPERM:
        case EROFS:
            return ERROR_ACCESS_DENIED;
        default:
            return ERROR_CANTWRITE;
    }
}

// Two writes this close together can share a time stamp; a stamp is trusted only for a
// file older than this when it was read. A file system that keeps whole seconds (or
// two, as FAT does) shows no nanoseconds; one that keeps them stamps from the kernel's
// coarse clock, which ticks at least every 10 ms.
constexpr std::int64_t kWholeSecondsResolution = 2'000'000'000;
constexpr std::int64_t kFineResolution = 50'000'000;
// However steady its stamp, the file is read again this often: a stamp seen through a
// network file system's attribute cache, or set by another host's clock, may lag.
constexpr auto kRereadAfter = std::chrono::seconds(1);

FileStamp stamp_of(const struct stat& st) {
    FileStamp s;
    s.exists = true;
    s.device = st.st_dev;
    s.inode = st.st_ino;
    s.size = st.st_size;
    s.modified = st.st_mtim;
    s.changed = st.st_ctim;
    return s;
}

std::int64_t nanoseconds(const timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// A time counts as earlier than now only if it is older by more than the resolution. For example,
// with t = 10.0 s (no nanoseconds) and now = 11.5 s, 10 + 2 > 11.5, so it is not trusted; with t =
// 10.3 s and now = 10.4 s, 10.35 < 10.4, so it is.
bool before(const timespec& t, const timespec& now) {
    const std::int64_t resolution = t.tv_nsec == 0 ? kWholeSecondsResolution : kFineResolution;
    return nanoseconds(t) + resolution < nanoseconds(now);
}

// True when the variable is set, non-empty and not "0".
bool env_true(const char* name) {
    const char* v = std::getenv(name);
    return v && *v && std::strcmp(v, "0") != 0;
}

}  // namespace

bool FileStamp::operator==(const FileStamp& o) const {
    if (exists != o.exists) return false;
    // Two missing files compare equal whatever their other fields hold.
    return !exists ||
           (device == o.device && inode == o.inode && size == o.size &&
            modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec &&
            changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec);
}

HiveFile::HiveFile(Root root, std::string path, bool machine)
    : root_(root), path_(std::move(path)), machine_(machine) {}

std::string HiveFile::last_error() const {
    // Locks because error_ is written under mutex_ by read and write.
    std::lock_guard lock(mutex_);
    return error_;
}

// Answers "unchanged" only when the stamp is trusted, less than kRereadAfter has passed since the
// last read, and a fresh stat matches. A missing file leaves `now` default, which equals a stored
// missing stamp.
bool HiveFile::stamp_unchanged_locked() const {
    if (!cached_valid_ || !stamp_trusted_) return false;
    if (std::chrono::steady_clock::now() - read_at_ >= kRereadAfter) return false;
    FileStamp now;
    struct stat st;
    if (::stat(path_.c_str(), &st) == 0)
        now = stamp_of(st);
    else if (errno != ENOENT)
        return false;
    return now == stamp_;
}

// A missing file (ENOENT) reads as empty text with exists false and parses as an empty hive.
const HiveData* HiveFile::current_locked(LONG& rc, bool reread) {
    rc = ERROR_SUCCESS;
    if (!reread && stamp_unchanged_locked()) return &cached_;
    const auto started = std::chrono::steady_clock::now();
    // Wall time is taken before reading, so the check against the file's stamps errs toward
    // distrust.
    timespec wall{};
    ::clock_gettime(CLOCK_REALTIME, &wall);
    // The stamp is taken from the open file, so that it belongs to the bytes read.
    std::string text;
    FileStamp stamp;
    int e = 0;
    if (Fd fd(::open(path_.c_str(), O_RDONLY | O_CLOEXEC)); fd) {
        struct stat st;
        if (::fstat(fd.get(), &st) != 0)
            e = errno;
        else {
            stamp = stamp_of(st);
            e = platform::posix::read_all(fd.get(), text);
        }
    } else if (errno != ENOENT) {
        e = errno;
    }
    if (e != 0) {
        error_ = path_ + ": cannot be read: " + std::strerror(e);
        rc = ERROR_CANTREAD;
        return nullptr;
    }
    // Comparing text skips reparsing when only the stamp changed. exists is compared too, since a
    // missing file and an empty one both give empty text.
    if (!cached_valid_ || stamp.exists != cached_exists_ || text != cached_text_) {
        HiveData data;
        std::string why;
        if (!parse_hive(text, root_name(root_), data, why)) {
            error_ = path_ + ": " + why;
            // Invalidating the cache makes the next call parse again instead of answering from
            // stale data.
            cached_valid_ = false;
            rc = ERROR_BADDB;
            return nullptr;
        }
        cached_ = std::move(data);
        cached_text_ = std::move(text);
        cached_exists_ = stamp.exists;
        cached_valid_ = true;
    }
    // The stamp is refreshed even when the bytes were unchanged and not reparsed.
    stamp_ = stamp;
    stamp_trusted_ = !stamp.exists || (before(stamp.modified, wall) && before(stamp.changed, wall));
    read_at_ = started;
    return &cached_;
}

LONG HiveFile::load_locked(HiveData& out) {
    LONG rc = ERROR_SUCCESS;
    // Under the file's lock the file itself decides, whatever its stamp says: a write
    // must start from every write before it.
    if (const HiveData* current = current_locked(rc, true)) out = *current;
    return rc;
}

LONG HiveFile::read(const std::function<void(const HiveData&)>& f) {
    std::lock_guard lock(mutex_);
    LONG rc = ERROR_SUCCESS;
    // Read in place: settings are read far more often than the file changes.
    if (const HiveData* current = current_locked(rc, false)) {
        error_.clear();
        f(*current);
    }
    return rc;
}

// Uses access(), which checks against the real user and group ids. The machine hive can be made
// read-only through TRIMLY_MACHINE_READONLY.
LONG HiveFile::check_writable() const {
    if (machine_ && env_true("TRIMLY_MACHINE_READONLY")) return ERROR_ACCESS_DENIED;
    if (::access(path_.c_str(), F_OK) == 0)
        return ::access(path_.c_str(), W_OK) == 0 ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
    // The file does not exist yet: its nearest existing folder decides.
    fs::path dir = fs::path(path_).parent_path();
    std::error_code ec;
    while (!dir.empty() && !fs::exists(dir, ec)) dir = dir.parent_path();
    if (dir.empty()) dir = ".";
    return ::access(dir.c_str(), W_OK) == 0 ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

LONG HiveFile::write(const std::function<LONG(HiveData&, bool& changed)>& f) {
    // Checked before taking mutex_ and the file lock, so a refused write costs neither.
    if (LONG rc = check_writable(); rc != ERROR_SUCCESS) return rc;
    std::lock_guard lock(mutex_);
    fs::path target(path_);
    std::error_code ec;
    fs::path dir = target.parent_path();
    if (dir.empty()) dir = ".";
    if (!fs::exists(dir, ec)) {
        fs::create_directories(dir, ec);
        if (ec) {
            error_ = path_ + ": cannot create its folder: " + ec.message();
            return errno_code(ec.value());
        }
        // A user hive's newly created folder is restricted to its owner.
        if (!machine_) fs::permissions(dir, fs::perms::owner_all, ec);
    }
    // A separate lock file: the hive itself is replaced by rename, so locking it would
    // lock an inode that the next writer no longer sees.
    std::string lock_path = path_ + ".lock";
    Fd lock_fd(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, machine_ ? 0644 : 0600));
    if (!lock_fd) {
        error_ = lock_path + ": " + std::strerror(errno);
        return errno_code(errno);
    }
    // Retries when a signal interrupts the wait for the exclusive lock.
    while (::flock(lock_fd.get(), LOCK_EX) != 0) {
        if (errno != EINTR) {
            error_ = lock_path + ": cannot lock: " + std::strerror(errno);
            return ERROR_CANTWRITE;
        }
    }
    HiveData data;
    // Loads from disk under the lock, so f starts from the most recent write by any process.
    if (LONG rc = load_locked(data); rc != ERROR_SUCCESS) return rc;
    bool changed = false;
    LONG rc = f(data, changed);
    // If f fails or changes nothing, the hive file is left untouched; the lock file has still been
    // created.
    if (rc != ERROR_SUCCESS || !changed) return rc;

    // Serializing from the changed copy means cached_text_ below equals the written bytes, so the
    // next read reparses only if another writer changed the file.
    std::string text = serialize_hive(data, root_name(root_));
    platform::posix::DurableWrite how;
    how.mode = machine_ ? 0644 : 0600;
    how.keep_mode = true;
    if (auto failure = platform::posix::durable_write(target, text, how)) {
        error_ = path_ + ": " + failure.text();
        return errno_code(failure.error);
    }
    cached_ = std::move(data);
    cached_text_ = std::move(text);
    cached_exists_ = true;
    cached_valid_ = true;
    // The new file's stamp is learnt by the next read.
    stamp_trusted_ = false;
    error_.clear();
    return ERROR_SUCCESS;
}

}  // namespace platform::registry::detail
