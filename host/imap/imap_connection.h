#pragma once
// One connection to an IMAP server through GIO: TLS from the start (imaps) or after
// STARTTLS, the certificate checked against the system's store or the account's CA file,
// a timeout on every connect, read and write, and commands that may be sent ahead of
// their answers (pipelining). Failures throw HostError 57 with what failed and where.
#include <gio/gio.h>

#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "host/imap/imap_account.h"
#include "host/imap/imap_response.h"
#include "host/imap/password.h"
#include "host/store/gobject_ptr.h"

namespace mailhost::imap {

// What a connection failure throws: the logic treats it like a device that failed.
inline constexpr long kConnectionFailed = 57;
// What a server's refusal (NO, BAD) throws.
inline constexpr long kServerRefused = 70;

class Connection final : public ResponseSource {
  public:
    // Connects, reads the greeting and the capabilities, and starts TLS: at once for
    // imaps, by STARTTLS on imap when the server offers it.
    explicit Connection(const Account& account);
    ~Connection() override;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Logs in as `user` (the account's user when empty); refuses to send a password over
    // a connection without TLS unless the account allows it to 127.0.0.1.
    void login(const Secret& password, const std::string& user = {});
    bool has(std::string_view capability) const;
    bool encrypted() const { return tls_; }

    using Untagged = std::function<void(Response&)>;
    using Spool = std::function<void(std::string_view)>;
    // Sends a command line (without its tag); returns its tag. Answers are read by finish.
    std::string send(const std::string& command);
    // Sends a command whose last argument is a literal of `size` bytes that `write` puts
    // out through write_raw(); waits for the server's go-ahead unless it takes LITERAL+.
    std::string send_with_literal(const std::string& head, std::uint64_t size,
                                  const std::function<void()>& write);
    void write_raw(std::string_view bytes);
    // Reads answers until the tagged one of `tag`; untagged ones go to `on_untagged`.
    // HostError kServerRefused when the command failed (the server's words in it).
    Response finish(const std::string& tag, const Untagged& on_untagged = {},
                    const Spool* spool = nullptr);
    Response run(const std::string& command, const Untagged& on_untagged = {},
                 const Spool* spool = nullptr) {
        return finish(send(command), on_untagged, spool);
    }
    // Says goodbye (LOGOUT) when the connection still stands; never throws.
    void logout() noexcept;

    // ResponseSource
    std::string read_line() override;
    void read_bytes(std::uint64_t n, std::string& out) override;
    void read_to(std::uint64_t n, const std::function<void(std::string_view)>& sink) override;

  private:
    void start_tls();
    void read_capabilities(const Response& r);
    void refresh_capabilities();
    void fill();
    [[noreturn]] void failed(const std::string& what, GError* error);
    Account account_;
    GRef<GSocketClient> client_;
    GRef<GSocketConnection> socket_;
    GRef<GIOStream> io_;
    GInputStream* in_ = nullptr;    // io_'s, borrowed
    GOutputStream* out_ = nullptr;  // io_'s, borrowed
    std::string buffer_;
    size_t start_ = 0;
    bool tls_ = false;
    bool closed_ = false;
    unsigned next_tag_ = 1;
    std::set<std::string> capabilities_;
};

}  // namespace mailhost::imap
