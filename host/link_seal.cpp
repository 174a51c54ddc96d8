/*
 * Seals and checks link paths. key() takes the profile's 64-character key from its file, or makes
 * the file, and keeps the key in memory. seal() gives the hex HMAC-SHA256 of a path under that
 * key, and verify() compares a given seal with a fresh one.
 */
#include "host/link_seal.h"

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <cerrno>

#include "host/fsutil.h"
#include "host/text_util.h"
#include "platform/base/host_error.h"
#include "platform/base/posix.h"

namespace mailhost {

const std::string& LinkSeal::key() {
    if (key_) return *key_;
    std::string text;
    // A file shorter than 64 characters counts as having no key; longer content is cut to its
    // first 64.
    if (platform::posix::read_file(key_file_, text) == 0 && text.size() >= 64) {
        key_ = text.substr(0, 64);
        return *key_;
    }
    // A new key, made once: O_EXCL lets a second process that got here first win.
    const std::string fresh = random_hex(32);
    platform::posix::Fd fd(
        ::open(key_file_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd && platform::posix::write_all(fd.get(), fresh) == 0 && fd.close() == 0) {
        key_ = fresh;
        return *key_;
    }
    // Reached when O_EXCL found the file already made by another process, whose key is then read
    // back.
    if (platform::posix::read_file(key_file_, text) == 0 && text.size() >= 64) {
        key_ = text.substr(0, 64);
        return *key_;
    }
    throw platform::HostError(platform::err::kPermissionDenied,
                              "Cannot keep the profile's link key in " + key_file_.string());
}

std::string LinkSeal::seal(std::string_view path) {
    const std::string& k = key();
    gchar* mac = g_compute_hmac_for_data(G_CHECKSUM_SHA256,
                                         reinterpret_cast<const guchar*>(k.data()), k.size(),
                                         reinterpret_cast<const guchar*>(path.data()), path.size());
    std::string out = mac ? mac : "";
    g_free(mac);
    return out;
}

bool LinkSeal::verify(std::string_view path, std::string_view given) {
    if (given.empty()) return false;
    const std::string expected = seal(path);
    if (expected.size() != given.size()) return false;
    // Every byte is compared whatever differs first, so the time taken does not depend on where
    // the seals diverge.
    unsigned char diff = 0;
    for (size_t i = 0; i < expected.size(); ++i)
        diff |= static_cast<unsigned char>(expected[i] ^ given[i]);
    return diff == 0;
}

}  // namespace mailhost
