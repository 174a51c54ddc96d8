/*
 * Finds and names the folders of a mail tree in one of two layouts. In Maildir++, every folder is
 * a dot-prefixed directory directly under the top, with dots between levels; in the nested layout,
 * folders are plain subdirectories. scan_tree fills a TreeScan with one TreeFolder per folder,
 * holding its decoded names, its on-disk key and whether it is a Maildir. detect_layout tries
 * Maildir++ first, then nested. Directory names are kept in modified UTF-7 through encode_mutf7
 * and decode_mutf7, and child_key builds a new folder's key from its parent's.
 */
#include "host/store/maildir_layout.h"

#include <algorithm>
#include <map>

#include "host/store/text_util.h"
#include "platform/base/host_error.h"

namespace mailhost {

namespace fs = std::filesystem;

namespace {

// The base64 alphabet with ',' where standard base64 has '/', so encoded names never contain a
// path separator.
constexpr const char* kBase64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+,";
// Symbolic links can make a tree a loop; no real folder tree is this deep.
constexpr int kMaxDepth = 32;

// Writes one code point as UTF-8; for example U+00E9 becomes the bytes C3 A9.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The code points of UTF-8 text; bytes that are not UTF-8 stand for themselves
// (Latin-1), so every name can be written somehow.
std::vector<char32_t> code_points(std::string_view s) {
    std::vector<char32_t> out;
    for (size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        // The sequence length comes from the lead byte: 0xxxxxxx gives 1, 110xxxxx gives 2,
        // 1110xxxx gives 3, 11110xxx gives 4, and anything else gives 0.
        int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
        bool ok = len > 0 && i + static_cast<size_t>(len) <= s.size();
        for (int k = 1; ok && k < len; ++k) {
            const auto cb = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
            ok = (cb & 0xC0) == 0x80;
            c = (c << 6) | (cb & 0x3F);
        }
        // For a broken or truncated sequence, or a value above U+10FFFF, only the lead byte is
        // kept, as a Latin-1 code point, and scanning resumes at the next byte: "\xE9a" gives
        // U+00E9 and 'a'.
        if (!ok || c > 0x10FFFF) {
            out.push_back(b);
            ++i;
        } else {
            out.push_back(c);
            i += static_cast<size_t>(len);
        }
    }
    return out;
}

// A name that is not valid modified UTF-7 is kept as its raw bytes.
std::string decode_component(std::string_view s) {
    if (auto d = decode_mutf7(s)) return *d;
    return std::string(s);
}

// The error_code overload makes a missing or unreadable path count as not a directory instead of
// throwing.
bool is_dir(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

bool reserved(std::string_view n) {
    return n == "cur" || n == "new" || n == "tmp";
}

void scan_plus_plus(const fs::path& top, TreeScan& out) {
    std::map<std::vector<std::string>, TreeFolder> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(top, ec)) {
        const std::string n = entry.path().filename().string();
        // Only dot-prefixed entries are candidates; "." is too short and ".." is excluded.
        if (n.size() < 2 || n[0] != '.' || n == "..") continue;
        if (!is_dir(entry.path()) || !is_maildir(entry.path())) continue;
        std::vector<std::string> names;
        bool ok = true;
        // ".Work.Old" gives the names {"Work", "Old"}.
        for (std::string_view part : split(std::string_view(n).substr(1), '.')) {
            if (part.empty()) ok = false;
            names.push_back(decode_component(part));
        }
        if (!ok) continue;  // "..x", ".a..b": not a folder name Maildir++ makes
        // Keying the map by the names vector sorts each parent before its children, because a
        // prefix compares smaller.
        found[names] = TreeFolder{names, n, true};
    }
    // A folder whose parent has no directory of its own still hangs under it.
    std::map<std::vector<std::string>, TreeFolder> all = found;
    for (const auto& [names, folder] : found) {
        std::string key = ".";
        const std::string& dir = folder.key;
        for (size_t depth = 1; depth < names.size(); ++depth) {
            std::vector<std::string> parent(names.begin(),
                                            names.begin() + static_cast<long>(depth));
            // For ".A.B.C", depth 1 finds the dot at 2 and gives ".A", and depth 2 searches from
            // 3, finds 4 and gives ".A.B"; the parent keys keep their on-disk encoding.
            const size_t dot = dir.find('.', key.size() == 1 ? 1 : key.size() + 1);
            key = dir.substr(0, dot);
            // A parent added this way is marked as not a Maildir.
            if (!all.count(parent)) all[parent] = TreeFolder{parent, key, false};
        }
    }
    for (auto& [names, folder] : all) out.folders.push_back(std::move(folder));
}

void scan_nested(const fs::path& dir, const std::string& key, std::vector<std::string> names,
                 int depth, TreeScan& out) {
    // Directories deeper than kMaxDepth are not scanned.
    if (depth > kMaxDepth) return;
    std::vector<std::string> subdirs;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        const std::string n = entry.path().filename().string();
        // Dot-prefixed names are skipped, as are cur, new and tmp, so Maildir++ folders and
        // Maildir's own directories never become nested folders.
        if (n.empty() || n[0] == '.' || reserved(n)) continue;
        // Links are not followed: one to a parent would make the tree endless.
        if (entry.is_symlink(ec)) continue;
        if (is_dir(entry.path())) subdirs.push_back(n);
    }
    // Sorting makes the order repeatable, and the recursion below lists each parent before its
    // children.
    std::sort(subdirs.begin(), subdirs.end());
    for (const std::string& n : subdirs) {
        const fs::path p = dir / n;
        const std::string child_key = key.empty() ? n : key + "/" + n;
        auto child_names = names;
        child_names.push_back(decode_component(n));
        // The index lets the check below tell whether the recursion added any folder under this
        // one.
        const size_t at = out.folders.size();
        out.folders.push_back(TreeFolder{child_names, child_key, is_maildir(p)});
        scan_nested(p, child_key, child_names, depth + 1, out);
        // A plain directory with no Maildir below it is not part of the mail tree.
        if (!out.folders[at].maildir && out.folders.size() == at + 1) out.folders.pop_back();
    }
}

}  // namespace

std::string layout_name(TreeLayout layout) {
    // Only Nested gives "fs"; every other value gives "maildir++", and layout_from maps the names
    // back.
    return layout == TreeLayout::Nested ? "fs" : "maildir++";
}

std::optional<TreeLayout> layout_from(std::string_view name) {
    if (name == "maildir++") return TreeLayout::MaildirPlusPlus;
    if (name == "fs") return TreeLayout::Nested;
    return std::nullopt;
}

bool is_maildir(const fs::path& dir) {
    // A Maildir needs both cur and new; tmp is not required.
    return is_dir(dir / "cur") && is_dir(dir / "new");
}

std::optional<TreeLayout> detect_layout(const fs::path& top) {
    if (!is_dir(top)) return std::nullopt;
    // A top folder that is itself a Maildir but has no subfolders counts as Maildir++; a tree with
    // no Maildir anywhere gives nullopt.
    if (!scan_tree(top, TreeLayout::MaildirPlusPlus).folders.empty())
        return TreeLayout::MaildirPlusPlus;
    if (!scan_tree(top, TreeLayout::Nested).folders.empty()) return TreeLayout::Nested;
    if (is_maildir(top)) return TreeLayout::MaildirPlusPlus;
    return std::nullopt;
}

TreeScan scan_tree(const fs::path& top, TreeLayout layout) {
    TreeScan out;
    // Records whether the top folder is itself a Maildir, whatever subfolders it has.
    out.top_is_maildir = is_maildir(top);
    if (layout == TreeLayout::MaildirPlusPlus) {
        scan_plus_plus(top, out);
    } else {
        scan_nested(top, "", {}, 0, out);
    }
    return out;
}

std::string child_key(TreeLayout layout, const std::string& parent_key, const std::string& name) {
    // Maildir++ forbids any dot because dots separate levels; nested names may contain dots but
    // may not start with one, because the scan skips such names.
    const bool bad = name.empty() || name[0] == '.' || name.find('/') != std::string::npos ||
                     (layout == TreeLayout::MaildirPlusPlus && name.find('.') != std::string::npos);
    if (bad)
        throw platform::HostError(
            platform::err::kInvalidProcedureCall,
            layout == TreeLayout::MaildirPlusPlus
                ? "The folder name is not valid here: it may not contain \".\" or \"/\"."
                : "The folder name is not valid here: it may not contain \"/\" or begin with "
                  "\".\".");
    const std::string encoded = encode_mutf7(name);
    // Parent ".A" with name "B" gives ".A.B"; at the top level, "B" gives ".B".
    if (layout == TreeLayout::MaildirPlusPlus)
        return (parent_key.empty() ? std::string(".") : parent_key + ".") + encoded;
    // Checked only for the nested layout, and after encoding, since the encoded form is the
    // directory name on disk.
    if (reserved(encoded))
        throw platform::HostError(platform::err::kInvalidProcedureCall,
                                  "The folder name is not valid here: \"" + name +
                                      "\" is a name Maildir keeps for itself.");
    return parent_key.empty() ? encoded : parent_key + "/" + encoded;
}

// Printable ASCII is copied as it is, with '&' written as "&-"; every run of other code points
// becomes '&', the base64 of its UTF-16 big-endian units, then '-'.
std::string encode_mutf7(std::string_view utf8) {
    std::string out;
    std::vector<char32_t> run;
    auto flush = [&] {
        if (run.empty()) return;
        std::vector<unsigned char> bytes;
        for (char32_t c : run) {
            auto unit = [&](unsigned v) {
                bytes.push_back(static_cast<unsigned char>(v >> 8));
                bytes.push_back(static_cast<unsigned char>(v & 0xFF));
            };
            // Code points above U+FFFF become a surrogate pair: U+1F600 gives D83D and DE00.
            if (c >= 0x10000) {
                const char32_t v = c - 0x10000;
                unit(0xD800 | static_cast<unsigned>(v >> 10));
                unit(0xDC00 | static_cast<unsigned>(v & 0x3FF));
            } else {
                unit(static_cast<unsigned>(c));
            }
        }
        out += '&';
        unsigned bits = 0, value = 0;
        for (unsigned char b : bytes) {
            value = (value << 8) | b;
            bits += 8;
            while (bits >= 6) {
                bits -= 6;
                out += kBase64[(value >> bits) & 0x3F];
            }
        }
        // The last 2 or 4 bits are padded with zeros: "é" is the bytes 00 E9, which encode as
        // "&AOk-".
        if (bits > 0) out += kBase64[(value << (6 - bits)) & 0x3F];
        out += '-';
        run.clear();
    };
    for (char32_t c : code_points(utf8)) {
        // A space counts as printable, so it is never encoded.
        if (c >= 0x20 && c <= 0x7E) {
            flush();
            out += static_cast<char>(c);
            if (c == '&') out += '-';
        } else {
            run.push_back(c);
        }
    }
    flush();
    return out;
}

// Gives nullopt for a byte outside printable ASCII, an unterminated '&', a character outside the
// alphabet, nonzero or oversized padding, an empty run, or an unpaired surrogate.
std::optional<std::string> decode_mutf7(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c > 0x7E) return std::nullopt;
        if (c != '&') {
            out += static_cast<char>(c);
            continue;
        }
        const size_t end = text.find('-', i + 1);
        if (end == std::string_view::npos) return std::nullopt;
        // "&-" stands for a literal '&'.
        if (end == i + 1) {
            out += '&';
            i = end;
            continue;
        }
        std::vector<unsigned> units;
        unsigned bits = 0, value = 0;
        for (size_t k = i + 1; k < end; ++k) {
            const char* at = std::char_traits<char>::find(kBase64, 64, text[k]);
            if (!at) return std::nullopt;
            value = (value << 6) | static_cast<unsigned>(at - kBase64);
            bits += 6;
            // Each 16 bits gathered make one UTF-16 unit.
            if (bits >= 16) {
                bits -= 16;
                units.push_back((value >> bits) & 0xFFFF);
            }
        }
        // Left-over bits are padding and must be zero; a whole left-over byte is not.
        if (bits >= 8 || (value & ((1u << bits) - 1)) != 0 || units.empty()) return std::nullopt;
        for (size_t u = 0; u < units.size(); ++u) {
            char32_t cp = units[u];
            if (cp >= 0xD800 && cp <= 0xDBFF) {
                if (u + 1 >= units.size() || units[u + 1] < 0xDC00 || units[u + 1] > 0xDFFF)
                    return std::nullopt;
                // A high surrogate and the low one after it combine: D83D followed by DE00 gives
                // U+1F600.
                cp = 0x10000 + ((cp - 0xD800) << 10) + (units[++u] - 0xDC00);
            } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                return std::nullopt;
            }
            append_utf8(out, cp);
        }
        i = end;
    }
    return out;
}

int conventional_default_type(std::string_view name) {
    static const std::pair<const char*, int> table[] = {
        {"inbox", 6},   {"sent", 5},  {"sent items", 5},    {"sent messages", 5},
        {"drafts", 16}, {"trash", 3}, {"deleted items", 3}, {"deleted messages", 3},
    };
    // Case and surrounding spaces are ignored, so " Sent Items " gives 5; a name not in the table
    // gives 0.
    const std::string n = to_lower(trim(name));
    for (const auto& [conventional, type] : table)
        if (n == conventional) return type;
    return 0;
}

}  // namespace mailhost
