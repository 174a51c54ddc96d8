/*
 * Computes and checks the profile's link seals. Each seal is an HMAC-SHA256 over a tagged,
 * NUL-separated identity and path, keyed by a 64-character key that is read from or created in
 * key_file_ on first use and then kept in key_. The Cc helpers reuse the same seal with a
 * "cc\n"-prefixed text in place of a path and store it in the "cc-seal" field. renew_identity
 * checks each seal against the old Message-ID before it assigns a new one and seals again.
 */
#include "host/store/link_seal.h"

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <cerrno>

#include "host/store/fsutil.h"
#include "host/store/message.h"
#include "host/store/text_util.h"
#include "platform/base/host_error.h"
#include "platform/base/posix.h"

namespace mailhost {

const std::string& LinkSeal::key() {
    if (key_) return *key_;
    std::string text;
    // A file shorter than 64 characters counts as holding no key; characters past the 64th are
    // ignored.
    if (platform::posix::read_file(key_file_, text) == 0 && text.size() >= 64) {
        key_ = text.substr(0, 64);
        return *key_;
    }
    // A new key, made once: O_EXCL lets a second process that got here first win.
    const std::string fresh = random_hex(32);
    platform::posix::Fd fd(
        ::open(key_file_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    // If creating or writing fails, for instance because another process made the file first,
    // control falls through to read the file again.
    if (fd && platform::posix::write_all(fd.get(), fresh) == 0 && fd.close() == 0) {
        key_ = fresh;
        return *key_;
    }
    if (platform::posix::read_file(key_file_, text) == 0 && text.size() >= 64) {
        key_ = text.substr(0, 64);
        return *key_;
    }
    throw platform::HostError(platform::err::kPermissionDenied,
                              "Cannot keep the profile's link key in " + key_file_.string());
}

std::string LinkSeal::seal(std::string_view message_id, std::string_view path) {
    const std::string& k = key();
    // Neither an identity nor a path holds a NUL, so the two cannot be shifted into each
    // other; the leading word keeps these seals apart from the path-only ones of before,
    // which travelled in mail and are honoured no more.
    std::string text = "message-link";
    text.push_back('\0');
    text.append(message_id);
    text.push_back('\0');
    text.append(path);
    gchar* mac = g_compute_hmac_for_data(G_CHECKSUM_SHA256,
                                         reinterpret_cast<const guchar*>(k.data()), k.size(),
                                         reinterpret_cast<const guchar*>(text.data()), text.size());
    // GLib returns a newly allocated hex string that must be freed with g_free; a null result
    // becomes an empty seal.
    std::string out = mac ? mac : "";
    g_free(mac);
    return out;
}

bool LinkSeal::verify(std::string_view message_id, std::string_view path, std::string_view given) {
    // An empty seal or identity never verifies, so a message without a Message-ID has no valid
    // links.
    if (given.empty() || message_id.empty()) return false;
    const std::string expected = seal(message_id, path);
    if (expected.size() != given.size()) return false;
    // The XOR fold runs over every character, so the time taken does not depend on where the first
    // difference lies.
    unsigned char diff = 0;
    for (size_t i = 0; i < expected.size(); ++i)
        diff |= static_cast<unsigned char>(expected[i] ^ given[i]);
    return diff == 0;
}

std::string sealable_identity(MessageData& m) {
    // An empty header counts as missing; once set, later calls return the same identity.
    if (m.header("Message-ID").empty()) m.set_header("Message-ID", new_message_id());
    return m.header("Message-ID");
}

namespace {
// Kept apart from link paths, which are absolute paths.
std::string cc_sealed_text(const std::string& cc) {
    return "cc\n" + cc;
}
constexpr const char* kCcSeal = "cc-seal";
}  // namespace

void seal_chosen_cc(LinkSeal& seals, MessageData& m, const std::string& cc) {
    m.set_header("Cc", cc);
    // An empty Cc clears the seal field instead of sealing an empty text.
    m.set_field(kCcSeal,
                cc.empty() ? std::string() : seals.seal(sealable_identity(m), cc_sealed_text(cc)));
}

bool cc_was_chosen(LinkSeal& seals, const MessageData& m) {
    const std::string cc = m.header("Cc");
    const std::string seal = m.field(kCcSeal);
    return !cc.empty() && !seal.empty() &&
           seals.verify(m.header("Message-ID"), cc_sealed_text(cc), seal);
}

void renew_identity(LinkSeal& seals, MessageData& copy) {
    // This check must come before the Message-ID changes, because the seal is bound to the old
    // identity.
    const bool cc_chosen = cc_was_chosen(seals, copy);
    const std::string from_id = copy.header("Message-ID");
    // Clearing the header makes sealable_identity create a fresh Message-ID.
    copy.set_header("Message-ID", "");
    const std::string to_id = sealable_identity(copy);
    if (cc_chosen) seal_chosen_cc(seals, copy, copy.header("Cc"));
    for (AttachmentData& a : copy.attachments) {
        // A seal that does not verify for the old identity is dropped, not sealed again, so a path
        // that came from outside never gains a valid seal.
        if (a.method != AttachMethod::Link || a.link_seal.empty()) continue;
        a.link_seal = seals.verify(from_id, a.link_path, a.link_seal)
                          ? seals.seal(to_id, a.link_path)
                          : std::string();
    }
}

}  // namespace mailhost
