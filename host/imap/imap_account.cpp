/*
 * Reads and writes the address of an IMAP store and splits the password command into words.
 * parse_account_url checks the scheme, refuses a folder or a password, percent-decodes the user,
 * takes the host bare or in brackets with an optional port, and raises HostError with
 * kInvalidProcedureCall on the first thing wrong. Account::url goes the other way, escaping the
 * user and leaving out the port when it is the scheme's standard one, and where() gives the same
 * without scheme or escaping for messages.
 */
#include "host/imap/imap_account.h"

#include <glib.h>

#include <charconv>

#include "platform/base/host_error.h"
#include "platform/base/text.h"

namespace mailhost::imap {

namespace {

[[noreturn]] void bad(const std::string& what) {
    throw platform::HostError(platform::err::kInvalidProcedureCall, what);
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = platform::ascii_lower(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::string percent_decoded(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // A % not followed by two hex digits is kept as it stands: "ann%40x" gives "ann@x", while
        // "50%" stays "50%".
        if (s[i] == '%' && i + 2 < s.size() && hex_digit(s[i + 1]) >= 0 &&
            hex_digit(s[i + 2]) >= 0) {
            out += static_cast<char>(hex_digit(s[i + 1]) * 16 + hex_digit(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

bool is_host_char(char c) {
    // The colon is allowed for an IPv6 address given in brackets; a bare host is cut at its first
    // colon before this check.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == ':';
}

}  // namespace

std::string Account::login_name() const {
    // For user "ann" and master user "admin" the login name is "ann*admin".
    return master_user.empty() ? user : user + "*" + master_user;
}

std::string Account::url() const {
    const int standard = implicit_tls ? 993 : 143;
    std::string u = std::string(implicit_tls ? "imaps" : "imap") + "://";
    for (char c : user) {
        if (c == '@' || c == '%' || c == '/' || c == ':' || static_cast<unsigned char>(c) < 0x21) {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", static_cast<unsigned char>(c));
            u += buf;
        } else {
            u += c;
        }
    }
    // A host with a colon is an IPv6 address and goes in brackets.
    const bool v6 = host.find(':') != std::string::npos;
    u += "@" + (v6 ? "[" + host + "]" : host);
    // The port is written only when it differs from 993 for imaps or 143 for imap.
    if (port != standard) u += ":" + std::to_string(port);
    return u + "/";
}

std::string Account::where() const {
    return user + "@" + host +
           (port == (implicit_tls ? 993 : 143) ? "" : ":" + std::to_string(port));
}

Account parse_account_url(const std::string& url) {
    Account a;
    std::string_view rest(url);
    // imaps also sets the default port to 993; imap keeps the Account default of 143.
    if (rest.starts_with("imaps://")) {
        a.implicit_tls = true;
        a.port = 993;
        rest.remove_prefix(8);
    } else if (rest.starts_with("imap://")) {
        rest.remove_prefix(7);
    } else {
        bad("Not an IMAP address (imap://USER@HOST[:PORT]/ or imaps://...): " + url);
    }
    if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
    if (rest.find('/') != std::string_view::npos)
        bad("An IMAP store is a whole mailbox: no folder in the address " + url);
    const size_t at = rest.rfind('@');
    if (at == std::string_view::npos || at == 0) bad("The address names no user: " + url);
    const std::string_view user = rest.substr(0, at);
    // A colon in the user part would be user:password, so it is refused.
    if (user.find(':') != std::string_view::npos)
        bad("A password does not belong in the address (use --password-command or "
            "--password-file)");
    a.user = percent_decoded(user);
    std::string_view hostport = rest.substr(at + 1);
    std::string_view port;
    if (hostport.starts_with("[")) {
        const size_t close = hostport.find(']');
        if (close == std::string_view::npos) bad("An unclosed '[' in " + url);
        // A bracketed host: "[::1]:1143" gives the host "::1" and the port "1143".
        a.host = std::string(hostport.substr(1, close - 1));
        hostport.remove_prefix(close + 1);
        if (hostport.starts_with(":"))
            port = hostport.substr(1);
        else if (!hostport.empty())
            bad("Not a host and port: " + url);
    } else {
        // Without brackets the first colon starts the port; with no colon the whole rest is the
        // host.
        const size_t colon = hostport.find(':');
        a.host = std::string(hostport.substr(0, colon));
        if (colon != std::string_view::npos) port = hostport.substr(colon + 1);
    }
    if (a.host.empty()) bad("The address names no server: " + url);
    for (char c : a.host)
        if (!is_host_char(c)) bad("Not a server name: " + a.host);
    // A trailing colon with no digits still enters the check, so "host:" is refused as no port
    // number.
    if (!port.empty() || hostport.ends_with(":")) {
        int n = 0;
        const auto r = std::from_chars(port.data(), port.data() + port.size(), n);
        // The whole text must be digits and lie in 1 to 65535.
        if (r.ec != std::errc() || r.ptr != port.data() + port.size() || n <= 0 || n > 65535)
            bad("Not a port number: " + std::string(port));
        a.port = n;
    }
    // Checked after decoding, so an encoded control character such as %0A is refused as well.
    for (unsigned char c : a.user)
        if (c < 0x20 || c == 0x7f) bad("A control character in the user name");
    return a;
}

std::vector<std::string> split_command(const std::string& command) {
    int argc = 0;
    gchar** argv = nullptr;
    GError* error = nullptr;
    // GLib parses quotes and backslashes as a shell would; an empty or blank command fails here
    // too.
    if (!g_shell_parse_argv(command.c_str(), &argc, &argv, &error)) {
        const std::string why = error ? error->message : "empty";
        if (error) g_error_free(error);
        bad("The password command cannot be read as words: " + why);
    }
    // The words are copied out before GLib's array is freed.
    std::vector<std::string> words(argv, argv + argc);
    g_strfreev(argv);
    return words;
}

}  // namespace mailhost::imap
