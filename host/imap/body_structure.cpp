/*
 * Walks an IMAP BODYSTRUCTURE value to list a message's attachments without fetching the message.
 * Walk::part recurses through multipart lists, takes the first unnamed, non-attachment text/plain
 * and text/html leaves as bodies and turns every other leaf into an AttachmentSummary. A leaf is
 * named from the disposition's filename or the type's name parameter, decoded through GMime, and
 * sized from its encoded size and transfer encoding.
 */
#include "host/imap/body_structure.h"

#include <gmime/gmime.h>

#include "host/store/message.h"
#include "platform/base/text.h"

namespace mailhost::imap {

namespace {

// A parameter of a (name value name value ...) list, RFC 2231's name* form included.
std::string parameter(const Value& params, std::string_view name) {
    if (!params.is_list()) return {};
    std::string extended;
    // Items are read in pairs, and an odd last item is ignored; a plain name returns at once,
    // while name* is kept in case no plain one follows.
    for (size_t i = 0; i + 1 < params.items.size(); i += 2) {
        const std::string& key = params.items[i].str();
        if (platform::iequals(key, name)) return params.items[i + 1].str();
        if (key.size() == name.size() + 1 && key.back() == '*' &&
            platform::iequals(std::string_view(key).substr(0, name.size()), name))
            extended = params.items[i + 1].str();
    }
    if (extended.empty()) return {};
    // charset'language'percent-encoded
    const size_t q1 = extended.find('\''), q2 = extended.find('\'', q1 + 1);
    // Without both quotes the value is returned as it stands; otherwise the charset and language
    // are dropped and the rest is percent-decoded, so "UTF-8''a%20b.txt" gives "a b.txt".
    if (q1 == std::string::npos || q2 == std::string::npos) return extended;
    std::string out;
    for (size_t i = q2 + 1; i < extended.size(); ++i) {
        if (extended[i] == '%' && i + 2 < extended.size()) {
            out += static_cast<char>(std::stoi(extended.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += extended[i];
        }
    }
    return out;
}

std::string decoded(const std::string& text) {
    return decoded_header_text(text);
}

std::uint64_t decoded_size(const Value& encoding, std::uint64_t size) {
    // base64 carries 3 bytes in 4 characters and a line break every 76.
    if (platform::iequals(encoding.str(), "base64")) return size * 57 / 78;
    return size;
}

struct Walk {
    bool plain_taken = false, html_taken = false;
    std::vector<AttachmentSummary> out;

    void part(const Value& p, int depth) {
        // Non-lists, empty lists and nesting deeper than 32 end the walk at that point.
        if (!p.is_list() || p.items.empty() || depth > 32) return;
        if (p.items[0].is_list()) {
            // The parts, then the subtype and the extension data (lists too).
            for (const Value& child : p.items) {
                // The first non-list item is the multipart subtype; nothing after it is a part.
                if (!child.is_list()) break;
                part(child, depth + 1);
            }
            return;
        }
        const std::string type = platform::to_lower(p.at(0).str());
        const std::string subtype = platform::to_lower(p.at(1).str());
        const Value& params = p.at(2);
        // Where the disposition stands depends on the kind of part.
        size_t disposition_at = 8;
        if (type == "text") disposition_at = 9;
        if (type == "message" && subtype == "rfc822") disposition_at = 11;
        const Value& disposition = p.at(disposition_at);
        const bool attachment =
            disposition.is_list() && platform::iequals(disposition.at(0).str(), "attachment");
        std::string name = parameter(disposition.at(1), "filename");
        if (name.empty()) name = parameter(params, "name");
        // Only the first such leaf of each subtype is a body; a second unnamed text/plain is
        // listed as an attachment.
        if (type == "text" && !attachment && name.empty()) {
            if (subtype == "plain" && !plain_taken) {
                plain_taken = true;
                return;
            }
            if (subtype == "html" && !html_taken) {
                html_taken = true;
                return;
            }
        }
        AttachmentSummary a;
        a.name = decoded(name);
        // Item 5 is the transfer encoding and item 6 the encoded size; a size that is no number
        // counts as 0.
        a.size = decoded_size(p.at(5), p.at(6).number().value_or(0));
        if (type == "message" && subtype == "rfc822") a.kind = "item";
        if (type == "message" && subtype == "external-body") a.kind = "link";
        // Item 7 of a message/rfc822 part is its envelope, read only when the part has no name of
        // its own.
        if (a.name.empty() && type == "message" && subtype == "rfc822")
            a.name = decoded(p.at(7).at(1).str());  // the embedded item's subject
        out.push_back(std::move(a));
    }
};

}  // namespace

std::string decoded_header_text(const std::string& text) {
    // Text without "=?" holds no encoded word and is returned without starting GMime.
    if (text.find("=?") == std::string::npos) return text;
    ensure_gmime();
    char* d = g_mime_utils_header_decode_text(nullptr, text.c_str());
    // If GMime returns null the text is kept as it came.
    std::string out = d ? d : text;
    g_free(d);
    return out;
}

std::vector<AttachmentSummary> attachments_of(const Value& body_structure) {
    Walk w;
    w.part(body_structure, 0);
    return std::move(w.out);
}

}  // namespace mailhost::imap
