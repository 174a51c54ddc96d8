/*
 * Reads and writes registry values of the text and 32-bit integer types through Variant, and
 * merges colon-separated lists. ReadSetting opens the key and lets RegReadRaw query twice, first
 * for type and size and then for the data, and it strips one trailing NUL from the text.
 * WriteSetting creates the key, writes through RegWriteRaw and turns a HostError into false.
 * MergedList appends the missing entries using a case-insensitive substring test, and MergeList
 * applies it to a user list and writes the result back as text.
 */
#include "addin/core/settings.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "platform/base/host_error.h"
#include "platform/base/text.h"

namespace trimly {

namespace reg = platform::registry;

long RegReadRaw(const reg::Key& key, std::string_view value_name, Variant& value) {
    // Cleared first, so every failing return leaves the caller an empty value.
    value = Variant();
    DWORD type = 0, size = 0;
    // A null buffer asks only for the type and the byte size the data needs.
    long rc = reg::RegQueryValueEx(key, value_name, &type, nullptr, &size);
    if (rc != reg::ERROR_SUCCESS) return rc;
    switch (type) {
        case REG_SZ:
        case REG_EXPAND_SZ: {
            std::vector<std::uint8_t> buf(size, 0);
            rc = reg::RegQueryValueEx(key, value_name, nullptr, buf.data(), &size);
            if (rc != reg::ERROR_SUCCESS) return rc;
            // The second query sets size to the bytes it copied, so the text takes exactly those
            // bytes.
            value = Variant(std::string(buf.begin(), buf.begin() + size));
            return 0;
        }
        case REG_DWORD: {
            std::uint8_t buf[4] = {};
            // Size is reset to four so the query writes no more than the local buffer holds.
            size = sizeof buf;
            rc = reg::RegQueryValueEx(key, value_name, nullptr, buf, &size);
            if (rc != reg::ERROR_SUCCESS) return rc;
            std::int32_t n;
            std::memcpy(&n, buf, sizeof n);
            value = Variant(n);
            return 0;
        }
        default:
            return -1;
    }
}

long RegWriteRaw(const reg::Key& key, std::string_view value_name, DWORD type,
                 const Variant& value) {
    switch (type) {
        case REG_SZ:
        case REG_EXPAND_SZ:
            return reg::write_string(key, value_name, value.as_text(), type);
        case REG_DWORD:
            return reg::write_dword(key, value_name, static_cast<DWORD>(value.as_long()));
        default:
            return 0;
    }
}

Variant ReadSetting(Root root, std::string_view key_path, std::string_view value_name) {
    reg::Key key;
    reg::RegOpenKey(root, key_path, key);  // a missing key makes the query fail
    Variant value;
    RegReadRaw(key, value_name, value);
    // Other programs store text with its terminating NUL; drop that one character.
    if (const std::string* s = value.text_if(); s && !s->empty() && s->back() == '\0')
        value = Variant(s->substr(0, s->size() - 1));
    return value;
}

bool WriteSetting(Root root, std::string_view key_path, std::string_view value_name,
                  const Variant& value, DWORD type) {
    if (!key_path.empty() && key_path.front() == '\\')
        key_path.remove_prefix(1);
    else if (key_path.empty())
        return false;
    reg::Key key;
    if (reg::RegCreateKey(root, key_path, key) != reg::ERROR_SUCCESS) return false;
    // Conversion failures surface as HostError from RegWriteRaw and become false here.
    try {
        return RegWriteRaw(key, value_name, type, value) == reg::ERROR_SUCCESS;
    } catch (const platform::HostError&) {
        return false;
    }
}

namespace {

bool contains_nocase(std::string_view hay, std::string_view needle) {
    auto it = std::search(hay.begin(), hay.end(), needle.begin(), needle.end(), [](char a, char b) {
        return platform::ascii_lower(a) == platform::ascii_lower(b);
    });
    return it != hay.end();
}

}  // namespace

std::string MergedList(std::string list, std::string_view additions) {
    if (list.empty()) return std::string(additions);
    size_t pos = 0;
    // For example, list "exe:bat" with additions "BAT:com" gives "exe:bat:com"; an entry "ex"
    // would add nothing, being inside "exe".
    while (true) {
        size_t colon = additions.find(':', pos);
        // Without a colon the length is npos, which takes the rest of the text.
        std::string_view entry =
            additions.substr(pos, colon == std::string_view::npos ? colon : colon - pos);
        // An empty entry occurs in any text, so it never adds anything.
        if (!contains_nocase(list, entry)) list += ":" + std::string(entry);
        if (colon == std::string_view::npos) break;
        pos = colon + 1;
    }
    return list;
}

void MergeList(const std::string& machine_list, std::string_view user_value_name) {
    const std::string user = ReadUserSetting(user_value_name).as_text();
    // The merged list is written back even when nothing was added.
    WriteUserSetting(user_value_name, MergedList(user, machine_list), REG_SZ);
}

}  // namespace trimly
