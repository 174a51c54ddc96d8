/*
 * Serializes every editable part of a message into one string, writing each piece as its length, a
 * colon, then its text. Sections are divided by '|'. Because of the length prefixes, different
 * messages cannot produce the same string by moving text across a boundary.
 */
#include "host/store/edit_state.h"

namespace mailhost {

std::string edit_state(const MessageData& m) {
    std::string out;
    auto add = [&](const std::string& s) {
        out += std::to_string(s.size());
        out += ':';
        out += s;
    };
    for (const auto& [name, value] : m.headers) {
        add(name);
        add(value);
    }
    out += '|';
    for (const auto& [key, value] : m.fields) {
        add(key);
        add(value);
    }
    out += '|';
    for (const NamedProperty& p : m.named) {
        add(p.propset);
        add(p.name);
        // The value's kind is included, so the same text stored as a different type still counts
        // as a change.
        add(std::to_string(static_cast<int>(p.value.kind())));
        add(p.value.as_text());
    }
    out += '|';
    add(m.body);
    add(m.html);
    for (const AttachmentData& a : m.attachments) {
        add(std::to_string(a.key) + "/" + std::to_string(static_cast<int>(a.method)));
        add(a.file_name);
        add(a.display_name);
        add(a.content_id);
        add(a.mime_type);
        add(a.link_path);
    }
    return out;
}

}  // namespace mailhost
