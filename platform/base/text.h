#pragma once
// The text helpers every layer shares. ASCII case only: names of keys, values, files,
// headers and formats compare that way.
#include <string>
#include <string_view>

namespace platform {

// Independent of the process locale: bytes of UTF-8 sequences are never changed.
inline char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline char ascii_upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

inline bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

inline std::string to_lower(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = ascii_lower(c);
    return r;
}

// Without the given characters at either end.
inline std::string_view trim_chars(std::string_view s, std::string_view chars) {
    const size_t first = s.find_first_not_of(chars);
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(chars) - first + 1);
}

// Without leading and trailing white space.
inline std::string_view trim(std::string_view s) {
    return trim_chars(s, " \t\n\v\f\r");
}

// Without leading and trailing blanks only, as the original runtime's Trim did.
inline std::string_view trim_blanks(std::string_view s) {
    return trim_chars(s, " ");
}

// Overwrites a secret before its memory is given back, then empties it.
inline void wipe_secret(std::string& secret) {
    volatile char* p = secret.data();
    for (size_t i = 0; i < secret.size(); ++i) p[i] = 0;
    secret.clear();
}

}  // namespace platform
