#pragma once
// The password of an IMAP login, from the person's own password program or a private
// file; held only while logging in and wiped when it goes.
#include <string>

#include "host/imap/imap_account.h"

namespace mailhost::imap {

class Secret {
  public:
    Secret() = default;
    explicit Secret(std::string text) : text_(std::move(text)) {}
    Secret(Secret&& o) noexcept : text_(std::move(o.text_)) { platform_wipe(o.text_); }
    Secret& operator=(Secret&& o) noexcept;
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;
    ~Secret() { platform_wipe(text_); }
    const std::string& text() const { return text_; }
    bool empty() const { return text_.empty(); }

  private:
    static void platform_wipe(std::string& s);
    std::string text_;
};

// The first line of the account's --password-command output (the program run directly,
// without a shell) or of its --password-file (refused unless only its owner, this user,
// may read it). HostError (70, or 5 when neither is given) says why none came; the
// message never holds the password or the program's output.
Secret read_password(const Account& account);

}  // namespace mailhost::imap
