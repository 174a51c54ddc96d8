// Other programs read what the host writes, and the host reads what they write.
#include <cstdio>
#include <memory>

#include "tests/host/host_fixture.h"

namespace host_tests {
namespace {

// The script's stderr is merged into the captured text. The pipe is closed by pclose through the
// unique_ptr's deleter. If popen fails, the loop never runs and the result is empty.
std::string run_python(const std::string& mode, const fs::path& folder) {
    const std::string cmd = "python3 '" + std::string(HOST_TEST_DATA) + "/maildir_interop.py' " +
                            mode + " '" + folder.string() + "' 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(cmd.c_str(), "r"), ::pclose);
    std::string out;
    char buf[4096];
    size_t n;
    while (pipe && (n = std::fread(buf, 1, sizeof buf, pipe.get())) > 0) out.append(buf, n);
    return out;
}

// A byte sum that wraps modulo 2^32, printed in decimal to match the script's "sum" field: "ab"
// gives 97 + 98 = 195.
std::string sum_of(const std::string& bytes) {
    std::uint32_t s = 0;
    for (unsigned char c : bytes) s += c;
    return std::to_string(s);
}

TEST_F(HostTest, PythonReadsWhatTheHostWrites) {
    std::string data(70000, '\0');
    // i*7 % 251 gives values from 0 to 250, so the content includes NUL bytes and bytes above 127,
    // under a non-ASCII file name.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 % 251);
    const auto bin = write("Größe €.bin", data);
    const auto pic = write("pic.gif", "GIF89a-bytes");
    const auto inner = write("inner.eml", "Subject: Forwarded\nFrom: x@example.org\n\nInner\n");
    fs::path inbox_dir;
    {
        auto host = start();
        auto inbox = host->default_folder(th::olFolderInbox);
        inbox_dir = inbox->store()->root().dir / "Inbox";
        auto mail = inbox->Items()->Add("IPM.Note.Custom");
        mail->set_Subject("Prüfung: attachments ✓");
        mail->set_Body("Plain text ✓\n");
        mail->set_HTMLBody("<p><img src=\"cid:pic.gif@01\"></p>");
        mail->Attachments()->Add(pic.string());
        // The content id is set directly on the item's data so that it matches the cid: reference
        // in the HTML body; the script must report it as "cid".
        std::dynamic_pointer_cast<mailhost::ItemImpl>(mail)->data().attachments[0].content_id =
            "pic.gif@01";
        mail->Attachments()->Add(bin.string());
        mail->Attachments()->Add(inner.string(), th::olEmbeddeditem);
        // The same file is added a second time as an OLE attachment; the script must report it
        // with "method": "ole".
        mail->Attachments()->Add(bin.string(), th::olOLE);
        mail->Save();
    }
    const std::string out = run_python("read", inbox_dir);
    SCOPED_TRACE(out);
    EXPECT_NE(out.find("\"subject\": \"Prüfung: attachments ✓\""), std::string::npos);
    EXPECT_NE(out.find("\"class\": \"IPM.Note.Custom\""), std::string::npos);
    EXPECT_NE(out.find("\"text\": \"Plain text ✓\\n\""), std::string::npos);
    EXPECT_NE(
        out.find("{\"filename\": \"pic.gif\", \"type\": \"image/gif\", \"size\": 12, \"sum\": " +
                 sum_of("GIF89a-bytes") + ", \"cid\": \"pic.gif@01\""),
        std::string::npos);
    EXPECT_NE(out.find("{\"filename\": \"Größe €.bin\", \"type\": \"application/octet-stream\", "
                       "\"size\": 70000, \"sum\": " +
                       sum_of(data)),
              std::string::npos);
    EXPECT_NE(out.find("\"type\": \"message/rfc822\", \"inner_subject\": \"Forwarded\""),
              std::string::npos);
    EXPECT_NE(out.find("\"method\": \"ole\""), std::string::npos);
}

TEST_F(HostTest, HostReadsWhatPythonWrites) {
    fs::path inbox_dir;
    {
        auto host = start();
        inbox_dir = host->default_folder(th::olFolderInbox)->store()->root().dir / "Inbox";
    }
    // Empty output, stderr included, is taken as the script having written its message without
    // complaint. A new host then reads the folder.
    ASSERT_EQ(run_python("write", inbox_dir), "");
    auto host = start();
    auto items = host->items(host->default_folder(th::olFolderInbox));
    ASSERT_EQ(items.size(), 1u);
    auto mail = items[0];
    EXPECT_EQ(mail->Subject(), "Grüße aus Python");
    EXPECT_EQ(mail->Class(), th::olMail);
    EXPECT_EQ(mail->Body(), "Hallo Welt\n");
    EXPECT_EQ(mail->HTMLBody(), "<p>Hallo Welt</p>\n");
    auto att = mail->Attachments();
    ASSERT_EQ(att->Count(), 2);
    // Attachment indices start at 1.
    EXPECT_EQ(att->Item(1)->FileName(), "bytes.bin");
    EXPECT_EQ(att->Item(2)->FileName(), "Käse.txt");
    const auto out = env / "kase.txt";
    att->Item(2)->SaveAsFile(out.string());
    EXPECT_EQ(testing_support::read_file(out), "Käse\n");
}

}  // namespace
}  // namespace host_tests
