#include "platform/registry/hive.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/base/posix.h"
#include "platform/base/text.h"

namespace platform::registry::detail {

namespace fs = std::filesystem;

std::string fold(std::string_view s) {
    return platform::to_lower(s);
}

HiveValue* HiveKey::find_value(std::string_view name) {
    std::string f = fold(name);
    for (auto& v : values)
        if (fold(v.name) == f) return &v;
    return nullptr;
}

HiveKey* HiveData::find(std::string_view path) {
    auto it = keys_.find(fold(path));
    return it == keys_.end() ? nullptr : &it->second;
}

const HiveKey* HiveData::find(std::string_view path) const {
    auto it = keys_.find(fold(path));
    return it == keys_.end() ? nullptr : &it->second;
}

HiveKey& HiveData::create(std::string_view path) {
    std::string f = fold(path);
    if (auto it = keys_.find(f); it != keys_.end()) return it->second;
    // The ancestors keep the case they were created with: a key without values is not
    // written to the file, so its name survives only in its descendants' paths.
    std::string stored(path);
    if (!path.empty()) {
        auto slash = path.rfind('\\');
        if (slash == std::string_view::npos) {
            create(std::string_view{});
        } else {
            const HiveKey& parent = create(path.substr(0, slash));
            stored = parent.path + std::string(path.substr(slash));
        }
    }
    order_.push_back(f);
    auto& key = keys_[f];
    key.path = std::move(stored);
    return key;
}

std::vector<std::string> HiveData::children(std::string_view path) const {
    std::string prefix = fold(path);
    if (!prefix.empty()) prefix += '\\';
    std::vector<std::string> names;
    for (const auto& f : order_) {
        if (f.size() <= prefix.size() || f.compare(0, prefix.size(), prefix) != 0) continue;
        if (f.find('\\', prefix.size()) != std::string::npos) continue;
        const auto& key = keys_.at(f);
        names.push_back(key.path.substr(prefix.size()));
    }
    return names;
}

bool HiveData::has_children(std::string_view path) const {
    return !children(path).empty();
}

void HiveData::erase(std::string_view path) {
    std::string f = fold(path);
    keys_.erase(f);
    std::erase(order_, f);
}

void HiveData::erase_tree(std::string_view path) {
    std::string f = fold(path);
    std::string prefix = f + '\\';
    std::erase_if(order_, [&](const std::string& k) {
        if (k == f || k.compare(0, prefix.size(), prefix) == 0) {
            keys_.erase(k);
            return true;
        }
        return false;
    });
}

// ---- the .reg text format ----

namespace {

constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";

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
    return std::none_of(data.begin(), data.end(),
                        [](std::uint8_t b) { return b < 0x20 || b == 0x7f; });
}

struct Cursor {
    std::string_view s;
    size_t i = 0;
    bool done() const { return i >= s.size(); }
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

std::string serialize_hive(const HiveData& data, std::string_view root_name) {
    std::string out(kHeader);
    out += "\n";
    for (const auto& f : data.order()) {
        const HiveKey& key = *data.find(f);
        // A key without values that has subkeys is implied by them.
        if (key.values.empty() && data.has_children(key.path)) continue;
        out += "\n[";
        out += root_name;
        if (!key.path.empty()) out += "\\" + key.path;
        out += "]\n";
        for (const auto& v : key.values) {
            out += v.name.empty() ? std::string("@") : quote(v.name);
            out += '=';
            if (v.type == REG_SZ && plain_text(v.data)) {
                out += quote(std::string(v.data.begin(), v.data.end()));
            } else if (v.type == REG_DWORD && v.data.size() == 4) {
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

bool parse_hive(std::string_view text, std::string_view root_name, HiveData& out,
                std::string& error) {
    out = HiveData{};
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    // Join continuation lines (a trailing backslash after a hex list) and keep the
    // number of the line each logical line started on.
    std::vector<std::pair<size_t, std::string>> lines;
    {
        size_t number = 0, pos = 0;
        std::string pending;
        size_t pending_line = 0;
        while (pos <= text.size()) {
            size_t end = text.find('\n', pos);
            if (end == std::string_view::npos) end = text.size();
            std::string_view line = text.substr(pos, end - pos);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            ++number;
            if (pending.empty()) pending_line = number;
            std::string_view trimmed = line;
            while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '\t'))
                trimmed.remove_suffix(1);
            bool hex_value = pending.find("=hex") != std::string::npos ||
                             trimmed.find("=hex") != std::string_view::npos;
            if (hex_value && !trimmed.empty() && trimmed.back() == '\\') {
                trimmed.remove_suffix(1);
                size_t lead = 0;
                while (!pending.empty() && lead < trimmed.size() &&
                       (trimmed[lead] == ' ' || trimmed[lead] == '\t'))
                    ++lead;
                pending += trimmed.substr(lead);
            } else {
                size_t lead = 0;
                while (!pending.empty() && lead < line.size() &&
                       (line[lead] == ' ' || line[lead] == '\t'))
                    ++lead;
                pending += line.substr(lead);
                lines.emplace_back(pending_line, std::move(pending));
                pending.clear();
            }
            if (end == text.size()) break;
            pos = end + 1;
        }
        if (!pending.empty()) lines.emplace_back(pending_line, std::move(pending));
    }

    auto fail = [&](size_t line, const std::string& what) {
        error = "line " + std::to_string(line) + ": " + what;
        return false;
    };

    bool header_seen = false;
    HiveKey* current = nullptr;
    for (auto& [number, line] : lines) {
        std::string_view l = line;
        while (!l.empty() && (l.front() == ' ' || l.front() == '\t')) l.remove_prefix(1);
        if (l.empty() || l.front() == ';') continue;
        if (!header_seen) {
            if (l != kHeader && l != "REGEDIT4")
                return fail(number,
                            "not a registry file (expected \"" + std::string(kHeader) + "\")");
            header_seen = true;
            continue;
        }
        if (l.front() == '[') {
            if (l.back() != ']') return fail(number, "key line without closing ']'");
            std::string_view path = l.substr(1, l.size() - 2);
            if (!path.empty() && path.front() == '-')
                return fail(number, "key deletions are not allowed in a hive file");
            std::string_view root = path.substr(0, path.find('\\'));
            if (fold(root) != fold(root_name))
                return fail(number,
                            "key outside " + std::string(root_name) + ": " + std::string(path));
            path.remove_prefix(root.size());
            if (!path.empty()) path.remove_prefix(1);
            if (!path.empty() &&
                (path.back() == '\\' || path.find("\\\\") != std::string_view::npos))
                return fail(number, "empty key name in " + std::string(path));
            current = &out.create(path);
            continue;
        }
        if (!current) return fail(number, "value outside a key");
        Cursor c{l};
        std::string name;
        if (c.eat("@")) {
            name.clear();
        } else if (!read_quoted(c, name, error)) {
            return fail(number, error);
        }
        c.skip_blanks();
        if (!c.eat("=")) return fail(number, "expected '=' after value name");
        c.skip_blanks();
        HiveValue v;
        v.name = name;
        std::string_view rest = c.s.substr(c.i);
        while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) rest.remove_suffix(1);
        if (c.peek() == '"') {
            std::string textv;
            if (!read_quoted(c, textv, error)) return fail(number, error);
            c.skip_blanks();
            if (!c.done()) return fail(number, "text after the closing quote");
            v.type = REG_SZ;
            v.data.assign(textv.begin(), textv.end());
        } else if (rest.substr(0, 6) == "dword:") {
            std::string_view digits = rest.substr(6);
            if (digits.empty() || digits.size() > 8 ||
                !std::all_of(digits.begin(), digits.end(),
                             [](char ch) { return std::isxdigit(static_cast<unsigned char>(ch)); }))
                return fail(number, "malformed dword value");
            std::uint32_t d =
                static_cast<std::uint32_t>(std::strtoul(std::string(digits).c_str(), nullptr, 16));
            v.type = REG_DWORD;
            v.data.resize(4);
            std::memcpy(v.data.data(), &d, 4);
        } else if (rest.substr(0, 4) == "hex:") {
            v.type = REG_BINARY;
            if (!read_hex_list(rest.substr(4), v.data, error)) return fail(number, error);
        } else if (rest.substr(0, 4) == "hex(") {
            size_t close = rest.find("):");
            if (close == std::string_view::npos) return fail(number, "malformed hex(type) value");
            std::string_view t = rest.substr(4, close - 4);
            if (t.empty() || t.size() > 8 || !std::all_of(t.begin(), t.end(), [](char ch) {
                    return std::isxdigit(static_cast<unsigned char>(ch));
                }))
                return fail(number, "malformed value type");
            v.type = static_cast<DWORD>(std::strtoul(std::string(t).c_str(), nullptr, 16));
            if (!read_hex_list(rest.substr(close + 2), v.data, error)) return fail(number, error);
        } else if (rest == "-") {
            return fail(number, "value deletions are not allowed in a hive file");
        } else {
            return fail(number, "unknown value form: " + std::string(rest));
        }
        if (current->find_value(v.name)) return fail(number, "value named twice: " + v.name);
        current->values.push_back(std::move(v));
    }
    if (!header_seen && !lines.empty()) {
        for (auto& [number, line] : lines)
            if (line.find_first_not_of(" \t") != std::string::npos)
                return fail(number, "not a registry file");
    }
    return true;
}

// ---- the file ----

namespace {

using platform::posix::Fd;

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

bool read_whole(const std::string& path, std::string& out, bool& exists, int& error) {
    out.clear();
    error = platform::posix::read_file(path, out);
    exists = error != ENOENT;
    return error == 0 || error == ENOENT;
}

bool env_true(const char* name) {
    const char* v = std::getenv(name);
    return v && *v && std::strcmp(v, "0") != 0;
}

}  // namespace

HiveFile::HiveFile(Root root, std::string path, bool machine)
    : root_(root), path_(std::move(path)), machine_(machine) {}

std::string HiveFile::last_error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

LONG HiveFile::load_locked(HiveData& out) {
    std::string text;
    bool exists = false;
    int e = 0;
    if (!read_whole(path_, text, exists, e)) {
        error_ = path_ + ": cannot be read: " + std::strerror(e);
        return ERROR_CANTREAD;
    }
    if (cached_valid_ && exists == cached_exists_ && text == cached_text_) {
        out = cached_;
        return ERROR_SUCCESS;
    }
    HiveData data;
    std::string why;
    if (!parse_hive(text, root_name(root_), data, why)) {
        error_ = path_ + ": " + why;
        cached_valid_ = false;
        return ERROR_BADDB;
    }
    cached_ = data;
    cached_text_ = std::move(text);
    cached_exists_ = exists;
    cached_valid_ = true;
    out = std::move(data);
    return ERROR_SUCCESS;
}

LONG HiveFile::read(const std::function<void(const HiveData&)>& f) {
    std::lock_guard lock(mutex_);
    HiveData data;
    LONG rc = load_locked(data);
    if (rc == ERROR_SUCCESS) {
        error_.clear();
        f(data);
    }
    return rc;
}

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
    while (::flock(lock_fd.get(), LOCK_EX) != 0) {
        if (errno != EINTR) {
            error_ = lock_path + ": cannot lock: " + std::strerror(errno);
            return ERROR_CANTWRITE;
        }
    }
    HiveData data;
    if (LONG rc = load_locked(data); rc != ERROR_SUCCESS) return rc;
    bool changed = false;
    LONG rc = f(data, changed);
    if (rc != ERROR_SUCCESS || !changed) return rc;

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
    error_.clear();
    return ERROR_SUCCESS;
}

}  // namespace platform::registry::detail
