// A real hand-over: the profile's sendmail is Debian's msmtp, which delivers to an
// SMTP server on 127.0.0.1 that the test runs. What the server receives is what the
// recipient gets.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/addin/compression/send_fixture.h"

using namespace send_testing;

namespace {

class SmtpHandover : public SendTest {
  protected:
    fs::path received = env / "smtp";
    pid_t server = -1;

    // The sink is stopped and reaped before the base fixture quits the host. A `server` of -1
    // means no sink was started, so nothing is signalled.
    void TearDown() override {
        if (server > 0) {
            ::kill(server, SIGTERM);
            ::waitpid(server, nullptr, 0);
        }
        SendTest::TearDown();
    }

    // Starts the sink; returns its port, or 0 when it did not come up.
    int start_server() {
        fs::create_directories(received);
        fs::path port_file = env / "smtp.port";
        // The child process turns into the Python sink. It is handed the folder to write messages
        // into, the file where it reports its port, and a third argument. The parent keeps the
        // child's pid in `server` so that TearDown can end it.
        server = ::fork();
        if (server == 0) {
            const std::string script = std::string(SEND_TEST_DATA) + "/smtp_sink.py";
            ::execlp("python3", "python3", script.c_str(), received.c_str(), port_file.c_str(),
                     "120", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Polls every 50 ms, at most 100 times (about 5 seconds), for the sink to write its port
        // file.
        for (int i = 0; i < 100 && !fs::exists(port_file); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return fs::exists(port_file) ? std::stoi(read_file(port_file)) : 0;
    }

    void use_msmtp(int port) {
        // msmtp reads its configuration from the (test's) XDG_CONFIG_HOME.
        fs::path config = env / "config" / "msmtp" / "config";
        fs::create_directories(config.parent_path());
        write_file(config, "account default\nhost 127.0.0.1\nport " + std::to_string(port) +
                               "\nfrom trimly-test@example.org\nauth off\ntls off\n");
        // The config is made readable and writable by its owner only.
        fs::permissions(config, fs::perms::owner_read | fs::perms::owner_write);
        // The host is stopped and started again so the new sendmail setting is read. SetUp sets it
        // the same way, before start().
        stop();
        mailhost::Profile(env / "profile").set_setting("sendmail", "/usr/bin/msmtp");
        start();
    }
};

TEST_F(SmtpHandover, TheServerReceivesTheCompressedMessageIntact) {
    if (!fs::exists("/usr/bin/msmtp")) GTEST_SKIP() << "msmtp is not installed";
    int port = start_server();
    ASSERT_GT(port, 0);
    use_msmtp(port);
    const std::string report = text_bytes(150000, "quarter"), photo = random_bytes(40000, 21);
    host->send(compose("Over the wire", {file("report.doc", report), file("photo.jpg", photo)}));

    // The first message the sink receives is expected as 1.eml, with its envelope in 1.env.
    fs::path eml = received / "1.eml";
    for (int i = 0; i < 100 && !fs::exists(eml); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // If the message never arrives, the host's log is printed to show why the hand-over failed.
    ASSERT_TRUE(fs::exists(eml)) << read_file(env / "profile" / "host.log");
    EXPECT_NE(read_file(received / "1.env").find("bob@example.org"), std::string::npos);
    auto m = mailhost::parse_message(read_file(eml));
    EXPECT_EQ(m.header("Subject"), "Over the wire");
    // Both attachments arrive as one archive, named after the first attachment.
    ASSERT_EQ(names(m), std::vector<std::string>{"report.zip"});
    fs::path z = saved(m.attachments[0], "report.zip");
    expect_valid_zip(z);
    EXPECT_EQ(entry_bytes(z, "report.doc"), report);
    EXPECT_EQ(entry_bytes(z, "photo.jpg"), photo);
    // The same bytes as Sent Items keeps.
    auto filed = sent_items();
    ASSERT_EQ(filed.size(), 1u);
    EXPECT_TRUE(filed[0]->data().attachments.at(0).content() == m.attachments[0].content());
}

}  // namespace
