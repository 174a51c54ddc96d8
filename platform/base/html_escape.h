#pragma once
// Text from outside (subjects, file names, folder names) as it goes into HTML: it can
// only ever read as text, in element content and in quoted attribute values alike.
#include <string>
#include <string_view>

namespace platform {

inline std::string html_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace platform
