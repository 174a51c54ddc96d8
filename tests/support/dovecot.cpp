/*
 * Runs a private Dovecot IMAP server as a child of the test process. The constructor checks that
 * the program exists and that the process is not root, optionally makes TLS certificates, picks
 * loopback ports, and writes dovecot.conf, a passwd-file of users and an optional master-users
 * file into dir_. It then calls start(). start() forks and execs dovecot in the foreground and
 * polls the port until it accepts. stop() ends the whole process group and waits for the port to
 * close, so restart() reuses the same configuration and ports. error_ says why the server is not
 * running; log() and faults() read its log file.
 */
#include "tests/support/dovecot.h"

#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sstream>
#include <thread>

#include "tests/support/testing.h"

namespace testing_support {

namespace fs = std::filesystem;

namespace {

// A port nobody listens on now (the kernel's choice).
int free_port() {
    // Binding to port 0 makes the kernel pick an unused port, and getsockname reads which one. The
    // socket is closed at once, so the port is only known to be free at that moment. Any failure
    // of socket, bind or getsockname returns 0.
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(s);
    return port;
}

bool accepts(int port) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}

// Falls back to the numeric effective uid when the passwd database has no entry, so the
// configuration still names the running account.
std::string name_of_user() {
    const passwd* p = ::getpwuid(::geteuid());
    return p ? p->pw_name : std::to_string(::geteuid());
}

// Like name_of_user, but for the effective group, falling back to its number.
std::string name_of_group() {
    const group* g = ::getgrgid(::getegid());
    return g ? g->gr_name : std::to_string(::getegid());
}

// Only these two install locations are tried. An empty path means neither is executable, which the
// constructor turns into error_.
fs::path dovecot_program() {
    for (const char* p : {"/usr/sbin/dovecot", "/usr/local/sbin/dovecot"})
        if (::access(p, X_OK) == 0) return p;
    return {};
}

}  // namespace

fs::path support_dir() {
    return TRIMLY_TEST_SUPPORT_DIR;
}

namespace {

// Only maildir is set, so the other choices keep the defaults of Options: kUser as the only user,
// no TLS, no master user, and UIDPLUS offered.
Dovecot::Options one_user(const fs::path& maildir) {
    Dovecot::Options o;
    o.maildir = maildir;
    return o;
}

}  // namespace

Dovecot::Dovecot(const fs::path& dir, const fs::path& maildir) : Dovecot(dir, one_user(maildir)) {}

namespace {

// A CA and a certificate for 127.0.0.1 signed by it, made with openssl.
std::string make_certificates(const fs::path& dir) {
    const std::string d = shell_quote(dir);
    const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes ";
    const auto r =
        run_command("cd " + d + " && openssl req -x509" + ec +
                    "-keyout ca.key -out ca.pem -days 2 -subj '/CN=Trimly Test CA' 2>&1 && "
                    "openssl req" +
                    ec +
                    "-keyout server.key -out server.csr -subj '/CN=127.0.0.1' 2>&1 && "
                    "printf 'subjectAltName=IP:127.0.0.1\\n' > san.ext && "
                    "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial "
                    "-out server.pem -days 2 -extfile san.ext 2>&1");
    return r.status == 0 ? std::string() : "cannot make the test certificates: " + r.output;
}

}  // namespace

// Every early return sets error_ and leaves pid_ at -1, so stop() and the destructor then do
// nothing.
Dovecot::Dovecot(const fs::path& dir, const Options& options)
    : dir_(dir), mail_root_(options.mail_root) {
    const fs::path program = dovecot_program();
    if (program.empty()) {
        error_ = "dovecot is not installed (scripts/install-deps.sh installs dovecot-imapd)";
        return;
    }
    if (::geteuid() == 0) {
        error_ = "Dovecot serves no mail as root: run the test as another user";
        return;
    }
    // run receives base_dir and the state_dir below it; home receives each user's home through the
    // static userdb below.
    fs::create_directories(dir_ / "run");
    fs::create_directories(dir_ / "home");
    if (options.tls) {
        error_ = make_certificates(dir_);
        if (!error_.empty()) return;
    }
    // Without TLS, tls_port_ stays 0. The two ports come from separate free_port calls, and each
    // probe socket is closed before the next, so the same number can come back; one more pick is
    // made in that case.
    port_ = free_port();
    tls_port_ = options.tls ? free_port() : 0;
    if (tls_port_ == port_) tls_port_ = free_port();
    const std::string user = name_of_user(), group = name_of_group();
    // With no maildir, each user's mail lives at mail_root/%u, which Dovecot expands to the login
    // name. For example, mail_root /t/mail gives /t/mail/ann for kUser. With a maildir, that one
    // tree serves every user.
    const std::string mail =
        options.maildir.empty() ? (options.mail_root / "%u").string() : options.maildir.string();
    std::ostringstream conf;
    // instance_name carries the port, so servers started on different ports get different names.
    // The login and internal users are the test's own account and group. first_valid_uid = 1
    // admits any uid except 0.
    conf << "base_dir = " << (dir_ / "run").string() << "\n"
         << "state_dir = " << (dir_ / "run" / "state").string() << "\n"
         << "instance_name = trimly-test-" << port_ << "\n"
         << "log_path = " << (dir_ / "dovecot.log").string() << "\n"
         << "info_log_path = " << (dir_ / "dovecot.info").string() << "\n"
         << "protocols = imap\nlisten = 127.0.0.1\n"
         << "disable_plaintext_auth = no\nauth_mechanisms = plain login\n"
         << "default_login_user = " << user << "\ndefault_internal_user = " << user << "\n"
         << "default_internal_group = " << group << "\n"
         << "mail_location = maildir:" << mail << "\n"
         << "first_valid_uid = 1\n";
    // The "<" before a path makes Dovecot read the certificate or key from that file rather than
    // take the text itself.
    if (options.tls)
        conf << "ssl = yes\nssl_cert = <" << (dir_ / "server.pem").string() << "\nssl_key = <"
             << (dir_ / "server.key").string() << "\n";
    else
        conf << "ssl = no\n";
    // Replacing the capability list keeps UIDPLUS out of what the server advertises, for tests of
    // clients that must work without it.
    if (!options.uidplus)
        conf << "imap_capability = IMAP4rev1 LITERAL+ SASL-IR LOGIN-REFERRALS ID ENABLE IDLE "
                "SPECIAL-USE\n";
    // This passdb lets kMaster log in for any user with the name form user*master, "*" being the
    // separator (for example ann*admin). It is written before the ordinary passdb.
    if (options.master)
        conf << "auth_master_user_separator = *\n"
             << "passdb {\n  driver = passwd-file\n  master = yes\n  pass = yes\n"
             << "  args = scheme=PLAIN " << (dir_ / "master-users").string() << "\n}\n";
    // Ordinary users authenticate from the passwd file with PLAIN passwords. The static userdb
    // gives every user the test's uid and gid and a home of home/<user>. The inbox namespace
    // declares the Sent, Drafts, Trash and Junk special-use mailboxes. chroot is left empty for
    // imap-login and anvil, because chroot needs root privileges.
    conf << "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN " << (dir_ / "passwd").string()
         << "\n}\n"
         << "userdb {\n  driver = static\n  args = uid=" << ::geteuid() << " gid=" << ::getegid()
         << " home=" << (dir_ / "home").string() << "/%u\n}\n"
         << "namespace inbox {\n  inbox = yes\n"
         << "  mailbox Sent {\n    special_use = \\Sent\n  }\n"
         << "  mailbox Drafts {\n    special_use = \\Drafts\n  }\n"
         << "  mailbox Trash {\n    special_use = \\Trash\n  }\n"
         << "  mailbox Junk {\n    special_use = \\Junk\n  }\n}\n"
         << "service imap-login {\n  chroot =\n  inet_listener imap {\n    address = 127.0.0.1\n"
         << "    port = " << port_ << "\n  }\n  inet_listener imaps {\n    address = 127.0.0.1\n"
         << "    port = " << tls_port_ << "\n"
         << (options.tls ? "    ssl = yes\n" : "") << "  }\n}\n"
         << "service anvil {\n  chroot =\n}\n";
    write_file(dir_ / "dovecot.conf", conf.str());
    std::string passwd;
    // Every listed user gets the same kPassword. An empty users list writes an empty passwd file,
    // in which no ordinary login can succeed.
    for (const std::string& u : options.users) passwd += u + ":{PLAIN}" + kPassword + "\n";
    write_file(dir_ / "passwd", passwd);
    if (options.master)
        write_file(dir_ / "master-users",
                   std::string(kMaster) + ":{PLAIN}" + kMasterPassword + "\n");
    // The result of start() is not checked here; a failure stays visible through error_.
    start();
}

bool Dovecot::start() {
    const fs::path program = dovecot_program();
    const std::string conf_path = (dir_ / "dovecot.conf").string();
    // The -F option keeps the dovecot master in the foreground, so pid_ is its pid and waitpid
    // sees it end. _exit(127) runs only when execl fails; the parent then finds the child gone in
    // the poll below.
    pid_ = ::fork();
    if (pid_ == 0) {
        ::setpgid(0, 0);  // its own group, so that stop() ends every process it started
        ::execl(program.c_str(), "dovecot", "-F", "-c", conf_path.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    if (pid_ < 0) {
        error_ = "cannot start dovecot";
        return false;
    }
    // Ready once it takes connections; a server that ended says why in its log.
    for (int i = 0; i < 200 && !accepts(port_); ++i) {
        int status = 0;
        // Polls up to 200 times, 50 ms apart, which is about 10 seconds. WNOHANG reaps a child
        // that has already exited, including one whose exec failed, without blocking.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            error_ = "dovecot ended at start: " + log();
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // A last check after the loop runs out, since the final sleep may have been what the server
    // needed.
    if (!accepts(port_)) {
        error_ = "dovecot takes no connections: " + log();
        return false;
    }
    // Clears any error from an earlier failed start, so error() is empty after a successful
    // restart().
    error_.clear();
    return true;
}

// SIGTERM goes to the master, and the blocking waitpid reaps it. The SIGKILL to -pid_ then reaches
// every process still in the group that start() made the child lead.
void Dovecot::stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    // The processes serving connections go too: the connections drop as with a crash.
    ::kill(-pid_, SIGKILL);
    // Setting pid_ to -1 makes a second stop(), such as the destructor's after an explicit stop,
    // return at once. The loop afterwards waits up to 200 × 25 ms, about 5 seconds, for the port
    // to refuse connections.
    pid_ = -1;
    // Its processes let go of the port once they have all ended.
    for (int i = 0; i < 200 && accepts(port_); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
}

// Reuses the configuration files already in dir_ and the same port_, so clients reconnect to the
// same address.
bool Dovecot::restart() {
    stop();
    return start();
}

Dovecot::~Dovecot() {
    stop();
}

std::string Dovecot::log() const {
    return read_file(dir_ / "dovecot.log");
}

// Keeps every log line that contains Error:, Panic:, Fatal:, Broken or Corrupted, each followed by
// a newline. For example, a "Warning: ... Broken file" line is kept because of Broken.
std::string Dovecot::faults() const {
    std::istringstream in(log());
    std::string out;
    for (std::string line; std::getline(in, line);)
        if (line.find("Error:") != std::string::npos || line.find("Panic:") != std::string::npos ||
            line.find("Fatal:") != std::string::npos || line.find("Broken") != std::string::npos ||
            line.find("Corrupted") != std::string::npos)
            out += line + "\n";
    return out;
}

// Runs imap_tool.py with python3, passing the port, kUser and kPassword ahead of the caller's
// arguments. The arguments go into the shell line as they are, so the caller quotes them. ok is
// true only for exit status 0.
Dovecot::ToolResult Dovecot::imap(const std::string& arguments) const {
    const auto r =
        run_command("python3 " + shell_quote(support_dir() / "imap_tool.py") + " " +
                    std::to_string(port_) + " " + kUser + " " + kPassword + " " + arguments);
    return {r.status == 0, r.output};
}

// The folders are made first, so delivery works before the server has ever opened the box. The
// name joins the current time in seconds, a per-object delivery count and the process id, for
// example <seconds>.T3P<pid>.test. It cannot repeat within one object and process.
void Dovecot::deliver_file(const std::string& user, const std::string& bytes) {
    const fs::path box = mail_root_ / user;
    for (const char* sub : {"cur", "new", "tmp"}) fs::create_directories(box / sub);
    const std::string name = std::to_string(::time(nullptr)) + ".T" + std::to_string(++delivered_) +
                             "P" + std::to_string(::getpid()) + ".test";
    // Whole or not at all, as Maildir asks: written in tmp/, renamed into new/.
    write_file(box / "tmp" / name, bytes);
    fs::rename(box / "tmp" / name, box / "new" / name);
}

// ASAN_OPTIONS set here reaches only programs started afterwards, which inherit the environment.
// As root, supplementary groups are set first, then the gid, then the uid, all to 65534. The group
// changes must come before setuid, because after it the process can no longer change them.
bool leave_root_for_dovecot() {
    // LeakSanitizer's exit check crashes in processes with GIO's TLS threads and fails
    // tests that passed: the programs these tests start go without it (AddressSanitizer
    // and UBSan still check them), as the test programs do (below).
    ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    if (::geteuid() != 0) return true;
    const gid_t nogroup = 65534;
    if (::setgroups(1, &nogroup) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) {
        std::perror("cannot leave root");
        return false;
    }
    return true;
}

}  // namespace testing_support

// Read by AddressSanitizer as the process starts (see leave_root_for_dovecot); seen only
// when the program exports it, which the build's hidden visibility would prevent.
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() {
    return "detect_leaks=0";
}
