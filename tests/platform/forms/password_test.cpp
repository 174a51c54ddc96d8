// A password box shows its mask in every renderer and its text nowhere.
#include <gtest/gtest.h>

#include <sstream>

#include "platform/forms/form.h"
#include "platform/forms/scripted_renderer.h"
#include "platform/forms/terminal_renderer.h"

using namespace platform::forms;

namespace {

constexpr const char* kSecret = "Päss w0rd";  // 9 characters, 10 bytes

class PasswordForm : public Form {
  public:
    std::string taken;
    PasswordForm() : Form("frmPassword", "Password") {
        auto& box = add("txtPassword", Kind::TextBox);
        box.password_char = "*";
        box.max_length = 65;
        add("cmdOK", Kind::Button, "OK").click = [this] {
            taken = (*this)["txtPassword"].text;
            close();
        };
        add("cmdLocked", Kind::Button, "Locked").enabled = false;
    }
};

TEST(PasswordBox, TheScriptedTranscriptShowsTheMaskOnly) {
    PasswordForm f;
    ScriptedRenderer r({ScriptedRenderer::type("txtPassword", kSecret),
                        ScriptedRenderer::inspect([](Form&) {}), ScriptedRenderer::click("cmdOK")});
    r.show_modal(f);
    EXPECT_EQ(f.taken, kSecret);
    EXPECT_NE(r.transcript.find("txtPassword: [*********]"), std::string::npos) << r.transcript;
    EXPECT_EQ(r.transcript.find("w0rd"), std::string::npos);
}

TEST(PasswordBox, TheTerminalNeverWritesItBackNotEvenInARefusal) {
    PasswordForm f;
    // typed on the command line, refused on a disabled button with the secret after
    // it, and typed again on a line of its own
    std::istringstream in(std::string("type txtPassword ") + kSecret + "\nclick cmdLocked " +
                          kSecret + "\ntype txtPassword\n" + kSecret + "\nclick cmdOK\n");
    std::ostringstream out;
    std::vector<bool> secret_reads;
    TerminalRenderer::LineReader read = [&](std::string& line, bool secret) {
        secret_reads.push_back(secret);
        return static_cast<bool>(std::getline(in, line));
    };
    TerminalRenderer(read, out).show_modal(f);
    EXPECT_EQ(f.taken, kSecret);
    const std::string text = out.str();
    EXPECT_NE(text.find("txtPassword: [*********]"), std::string::npos) << text;
    EXPECT_NE(text.find("? click cmdLocked\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("w0rd"), std::string::npos) << text;
    // the line of its own was asked for as a secret (no echo on a terminal)
    EXPECT_EQ(std::count(secret_reads.begin(), secret_reads.end(), true), 1);
}

TEST(PasswordBox, ARefreshOfAModelessFormPrintsTheMaskToo) {
    PasswordForm f;
    std::istringstream none;
    std::ostringstream out;
    TerminalRenderer t(none, out);
    t.show_modeless(f);
    ASSERT_TRUE(t.apply(f, std::string("type txtPassword ") + kSecret));
    f.refresh();
    EXPECT_NE(out.str().find("frmPassword: txtPassword: [*********]"), std::string::npos)
        << out.str();
    EXPECT_EQ(out.str().find("w0rd"), std::string::npos);
}

}  // namespace
