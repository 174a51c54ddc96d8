/*
 * Speaks IMAP over one GIO socket. The constructor connects, starts TLS at once for imaps, reads
 * the greeting and the capabilities, and upgrades with STARTTLS whenever the server offers it.
 * Commands go out through send or send_with_literal, which return their tag, and finish then reads
 * responses through read_response until that tag's answer, handing untagged ones to a callback.
 * Reading shares buffer_ and start_: read_line, read_bytes and read_to consume from start_ and
 * call fill for more. Login secrets are wiped after use, and a transport failure or BYE marks the
 * connection closed so later reads and writes fail at once.
 */
#include "host/imap/imap_connection.h"

#include <algorithm>
#include <cstring>

#include "platform/base/host_error.h"
#include "platform/base/text.h"

namespace mailhost::imap {

namespace {

// Capabilities are kept and compared in upper case, so "starttls" and "STARTTLS" match.
std::string upper(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = platform::ascii_upper(c);
    return r;
}

bool is_loopback(const std::string& host) {
    // Only these two literal addresses count as loopback; "localhost" does not.
    return host == "127.0.0.1" || host == "::1";
}

// The base64 of a secret, in memory that is wiped by the caller.
std::string base64_secret(const std::string& bytes) {
    // GLib's copy is zeroed before it is freed, so only the returned string still holds the
    // secret.
    gchar* b = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
    std::string out(b);
    std::memset(b, 0, out.size());
    g_free(b);
    return out;
}

}  // namespace

Connection::Connection(const Account& account) : account_(account) {
    client_ = GRef<GSocketClient>::adopt(g_socket_client_new());
    // The timeout applies to connecting and to every later read and write on the connection this
    // client makes.
    g_socket_client_set_timeout(client_.get(), static_cast<guint>(account_.timeout_seconds));
    // Straight to the server: the desktop's proxy settings are for the web.
    g_socket_client_set_enable_proxy(client_.get(), FALSE);
    GError* error = nullptr;
    socket_ = GRef<GSocketConnection>::adopt(
        g_socket_client_connect_to_host(client_.get(), account_.host.c_str(),
                                        static_cast<guint16>(account_.port), nullptr, &error));
    // failed always throws, so nothing below runs without a socket.
    if (!socket_) failed("cannot connect", error);
    // io_ starts as the plain socket stream and is replaced by the TLS stream in start_tls; in_
    // and out_ always belong to the current io_.
    io_ = GRef<GIOStream>::share(G_IO_STREAM(socket_.get()));
    in_ = g_io_stream_get_input_stream(io_.get());
    out_ = g_io_stream_get_output_stream(io_.get());
    // With imaps TLS comes before the greeting, which is then read encrypted.
    if (account_.implicit_tls) start_tls();
    const Response greeting = read_response(*this);
    if (greeting.status == "BYE")
        throw platform::HostError(
            kConnectionFailed,
            "The server " + account_.where() + " turned the connection away: " + greeting.text);
    if (greeting.status != "OK" && greeting.status != "PREAUTH")
        throw platform::HostError(kConnectionFailed,
                                  "The server " + account_.where() + " is no IMAP server");
    // A greeting that already lists capabilities saves a CAPABILITY round trip.
    if (greeting.code.starts_with("CAPABILITY ") || platform::iequals(greeting.code, "CAPABILITY"))
        read_capabilities(greeting);
    else
        refresh_capabilities();
    // STARTTLS is used whenever offered; without TLS, login refuses to send a password unless
    // plaintext to a loopback host was allowed.
    if (!tls_ && has("STARTTLS")) {
        run("STARTTLS");
        start_tls();
        refresh_capabilities();  // what the server said before TLS counts no more
    }
}

Connection::~Connection() = default;

// Takes ownership of error and frees it, then always throws after marking the connection closed,
// so no later command is tried on it.
void Connection::failed(const std::string& what, GError* error) {
    std::string why = error ? error->message : "the connection ended";
    if (error) g_error_free(error);
    closed_ = true;
    throw platform::HostError(kConnectionFailed,
                              "The server " + account_.where() + ": " + what + ": " + why);
}

void Connection::start_tls() {
    GTlsBackend* backend = g_tls_backend_get_default();
    // Without a TLS backend in GIO there is no TLS at all, so this fails before the socket is
    // touched.
    if (!backend || !g_tls_backend_supports_tls(backend))
        throw platform::HostError(kConnectionFailed,
                                  "TLS is not available here (the glib-networking package "
                                  "provides it)");
    GError* error = nullptr;
    // The server's identity, checked against its certificate, is the host name and port of the
    // account.
    GRef<GSocketConnectable> identity = GRef<GSocketConnectable>::adopt(
        g_network_address_new(account_.host.c_str(), static_cast<guint16>(account_.port)));
    GRef<GIOStream> tls = GRef<GIOStream>::adopt(
        g_tls_client_connection_new(G_IO_STREAM(socket_.get()), identity.get(), &error));
    if (!tls) failed("cannot start TLS", error);
    // An empty ca_file leaves GIO's default database, the system's certificate store.
    if (!account_.ca_file.empty()) {
        GRef<GTlsDatabase> db =
            GRef<GTlsDatabase>::adopt(g_tls_file_database_new(account_.ca_file.c_str(), &error));
        if (!db) failed("the CA file " + account_.ca_file.string() + " cannot be read", error);
        g_tls_connection_set_database(G_TLS_CONNECTION(tls.get()), db.get());
    }
    if (!g_tls_connection_handshake(G_TLS_CONNECTION(tls.get()), nullptr, &error))
        failed("TLS failed", error);
    // From here every read and write goes through the TLS stream; socket_ still holds the plain
    // connection beneath it.
    io_ = tls;
    in_ = g_io_stream_get_input_stream(io_.get());
    out_ = g_io_stream_get_output_stream(io_.get());
    buffer_.clear();  // nothing sent before TLS may be taken as sent under it
    start_ = 0;
    tls_ = true;
}

void Connection::read_capabilities(const Response& r) {
    capabilities_.clear();
    // A response code such as "CAPABILITY IMAP4rev1 STARTTLS" is parsed as values, leaving out the
    // word CAPABILITY itself.
    if (!r.code.empty()) {
        for (const Value& v : parse_values(r.code))
            if (!v.is("CAPABILITY")) capabilities_.insert(upper(v.text));
        return;
    }
    // In an untagged CAPABILITY response item 0 is the word CAPABILITY and the rest are the names.
    for (size_t i = 1; i < r.values.size(); ++i) capabilities_.insert(upper(r.values[i].text));
}

void Connection::refresh_capabilities() {
    // The handler sees every untagged response of the command, and only the CAPABILITY one
    // replaces the set.
    run("CAPABILITY", [this](Response& r) {
        if (r.name() == "CAPABILITY") read_capabilities(r);
    });
}

bool Connection::has(std::string_view capability) const {
    return capabilities_.count(upper(capability)) != 0;
}

void Connection::login(const Secret& password, const std::string& user_given) {
    const std::string& user = user_given.empty() ? account_.user : user_given;
    if (!tls_ && !(account_.allow_plaintext && is_loopback(account_.host)))
        throw platform::HostError(kServerRefused,
                                  "The server " + account_.where() +
                                      " offers no TLS: the password is not sent in plain text " +
                                      "(--allow-plaintext allows it to 127.0.0.1 only)");
    // AUTH=PLAIN is preferred over LOGIN; its message is NUL, user, NUL, password, base64-encoded,
    // so user "ann" and password "pw" give the 7 bytes "\0ann\0pw".
    if (has("AUTH=PLAIN")) {
        std::string plain;
        // Reserving first keeps the appends from reallocating, which would leave copies of the
        // password in freed memory.
        plain.reserve(user.size() * 2 + password.text().size() + 2);
        plain += '\0';
        plain += user;
        plain += '\0';
        plain += password.text();
        std::string encoded = base64_secret(plain);
        platform::wipe_secret(plain);
        std::string tag;
        try {
            // With SASL-IR the credentials ride on the command line; otherwise they follow the
            // server's continuation prompt, and are not sent if the server answers anything else.
            if (has("SASL-IR")) {
                std::string line = "AUTHENTICATE PLAIN " + encoded;
                tag = send(line);
                platform::wipe_secret(line);
            } else {
                tag = send("AUTHENTICATE PLAIN");
                const Response go = read_response(*this);
                if (go.kind == Response::Kind::Continuation) write_raw(encoded + "\r\n");
            }
            platform::wipe_secret(encoded);
            // Untagged CAPABILITY responses that arrive during the login update the set.
            finish(tag, [this](Response& r) {
                if (r.name() == "CAPABILITY") read_capabilities(r);
            });
        } catch (const platform::HostError& e) {
            platform::wipe_secret(encoded);
            // A refusal is rethrown naming the user in place of the server's text; other errors
            // pass through unchanged.
            if (e.number == kServerRefused)
                throw platform::HostError(kServerRefused, "The server " + account_.where() +
                                                              " refused the login of " + user);
            throw;
        }
    } else if (!has("LOGINDISABLED")) {
        // LOGIN quotes user and password; the line is wiped once sent, or on failure.
        std::string line = "LOGIN " + imap_quoted(user) + " " + imap_quoted(password.text());
        try {
            const std::string tag = send(line);
            platform::wipe_secret(line);
            finish(tag);
        } catch (const platform::HostError& e) {
            platform::wipe_secret(line);
            if (e.number == kServerRefused)
                throw platform::HostError(kServerRefused, "The server " + account_.where() +
                                                              " refused the login of " + user);
            throw;
        }
    } else {
        // LOGINDISABLED without AUTH=PLAIN leaves no way to log in.
        throw platform::HostError(kServerRefused,
                                  "The server " + account_.where() + " allows no login here");
    }
    // A server may offer other capabilities once logged in, so the set is read again.
    refresh_capabilities();
}

std::string Connection::send(const std::string& command) {
    // A tag is "t" and a counter that grows by one per command, so no two commands of a connection
    // share a tag.
    const std::string tag = "t" + std::to_string(next_tag_++);
    std::string line;
    line.reserve(tag.size() + command.size() + 3);
    line += tag;
    line += ' ';
    line += command;
    line += "\r\n";
    write_raw(line);
    platform::wipe_secret(line);  // a login line holds the password
    return tag;
}

std::string Connection::send_with_literal(const std::string& head, std::uint64_t size,
                                          const std::function<void()>& write) {
    const bool plus = has("LITERAL+");
    const std::string tag = "t" + std::to_string(next_tag_++);
    // With LITERAL+ the size goes as {n+} and the bytes follow at once; otherwise the server must
    // answer with a continuation first. A head H and a size of 300 give "t7 H {300}", or "t7 H
    // {300+}" with LITERAL+.
    write_raw(tag + " " + head + " {" + std::to_string(size) + (plus ? "+" : "") + "}\r\n");
    if (!plus) {
        Response go = read_response(*this);
        if (go.kind != Response::Kind::Continuation) {
            // A tagged answer to this command is a refusal; anything else means the exchange went
            // wrong.
            if (go.kind == Response::Kind::Tagged && go.tag == tag)
                throw platform::HostError(
                    kServerRefused, "The server " + account_.where() + " refused: " + go.text);
            throw platform::HostError(
                kConnectionFailed, "The server " + account_.where() + " did not take the message");
        }
    }
    // write must put exactly size bytes on the connection; the CRLF after it ends the command
    // line.
    write();
    write_raw("\r\n");
    return tag;
}

void Connection::write_raw(std::string_view bytes) {
    // A closed connection fails before anything is written.
    if (closed_) failed("the connection is closed", nullptr);
    GError* error = nullptr;
    gsize written = 0;
    // write_all goes on until every byte is out or an error stops it.
    if (!g_output_stream_write_all(out_, bytes.data(), bytes.size(), &written, nullptr, &error))
        failed("cannot send", error);
}

void Connection::fill() {
    if (closed_) failed("the connection is closed", nullptr);
    // When everything is consumed the buffer starts over; otherwise the consumed head is dropped
    // only once it passes 64 KiB, so small reads do not shift the buffer each time.
    if (start_ > 0 && start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
    } else if (start_ > 65536) {
        buffer_.erase(0, start_);
        start_ = 0;
    }
    // At most 64 KiB are read at a time; a read of zero bytes means the server closed its side.
    char chunk[65536];
    GError* error = nullptr;
    const gssize n = g_input_stream_read(in_, chunk, sizeof chunk, nullptr, &error);
    if (n < 0) failed("no answer", error);
    if (n == 0) failed("the server closed the connection", nullptr);
    buffer_.append(chunk, static_cast<size_t>(n));
}

std::string Connection::read_line() {
    for (;;) {
        // The search starts at start_, past what was already consumed, and the CRLF is not part of
        // the returned line.
        const size_t end = buffer_.find("\r\n", start_);
        if (end != std::string::npos) {
            std::string line = buffer_.substr(start_, end - start_);
            start_ = end + 2;
            return line;
        }
        // More than 1 MiB without a CRLF ends the reading, so a server cannot grow the buffer
        // without bound.
        if (buffer_.size() - start_ > 1024 * 1024)
            throw platform::HostError(kConnectionFailed,
                                      "The server " + account_.where() + " sent a line too long");
        fill();
    }
}

void Connection::read_bytes(std::uint64_t n, std::string& out) {
    read_to(n, [&out](std::string_view piece) { out.append(piece); });
}

void Connection::read_to(std::uint64_t n, const std::function<void(std::string_view)>& sink) {
    while (n > 0) {
        // Buffered bytes are handed over first and fill runs only once they are all consumed, so a
        // literal larger than one read reaches the sink in several pieces.
        if (start_ == buffer_.size()) fill();
        const size_t take =
            static_cast<size_t>(std::min<std::uint64_t>(n, buffer_.size() - start_));
        sink(std::string_view(buffer_).substr(start_, take));
        start_ += take;
        n -= take;
    }
}

// Reads until the tagged answer for tag: another tag throws kConnectionFailed, a status other than
// OK throws kServerRefused, and an untagged BYE closes the connection and throws; other untagged
// responses go to on_untagged when one is given.
Response Connection::finish(const std::string& tag, const Untagged& on_untagged,
                            const Spool* spool) {
    for (;;) {
        Response r = read_response(*this, spool);
        if (r.kind == Response::Kind::Tagged) {
            if (r.tag != tag)
                throw platform::HostError(
                    kConnectionFailed, "The server " + account_.where() + " answered out of order");
            if (r.status != "OK")
                throw platform::HostError(kServerRefused,
                                          "The server " + account_.where() + " refused: " + r.text);
            return r;
        }
        if (r.kind == Response::Kind::Untagged && r.status == "BYE") {
            closed_ = true;
            throw platform::HostError(kConnectionFailed, "The server " + account_.where() +
                                                             " ended the connection: " + r.text);
        }
        if (on_untagged && r.kind == Response::Kind::Untagged) on_untagged(r);
    }
}

// Does nothing on a closed connection; a HostError from LOGOUT is swallowed, as the function is
// noexcept.
void Connection::logout() noexcept {
    if (closed_) return;
    try {
        run("LOGOUT");
    } catch (const platform::HostError&) {
        // The server may close before its OK; the connection ends either way.
    }
    closed_ = true;
}

}  // namespace mailhost::imap
