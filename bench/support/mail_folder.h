#pragma once
// The benchmarks' folder of messages, made the same way in every run: a mix of plain
// notes, HTML messages with a picture the body shows, and messages with two documents.
#include <cstddef>
#include <random>
#include <string>

#include "host/store/message.h"
#include "host/store/store.h"

namespace bench_support {

struct FolderFill {
    int messages = 0;
    int with_documents = 0;           // report.txt and figures.csv: what a folder run zips
    std::size_t largest_message = 0;  // bytes of the largest message file
};

inline mailhost::AttachmentData bench_attachment(const std::string& name, size_t size,
                                                 std::mt19937& rng) {
    mailhost::AttachmentData a;
    a.file_name = name;
    a.mime_type = mailhost::guess_mime_type(name);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(rng() % 64 + 32);
    a.set_content(std::move(bytes));
    return a;
}

inline FolderFill fill_folder(mailhost::MailStore& store, mailhost::FolderNode& folder, int count) {
    FolderFill fill;
    std::mt19937 rng(1);
    for (int i = 0; i < count; ++i) {
        mailhost::MessageData m;
        m.set_header("From", "\"Sender " + std::to_string(i % 97) + "\" <s" +
                                 std::to_string(i % 97) + "@example.org>");
        m.set_header("To", "demo.user@example.org");
        m.set_header("Subject", "Message number " + std::to_string(i));
        m.body = std::string(200 + rng() % 2000, 'x') + "\n";
        if (i % 3 == 1) {
            m.html = "<html><body><p>hello</p><img src=\"cid:logo" + std::to_string(i) +
                     "\"></body></html>";
            auto logo = bench_attachment("logo.gif", 2000, rng);
            logo.content_id = "logo" + std::to_string(i);
            m.attachments.push_back(std::move(logo));
        }
        if (i % 3 == 2) {
            m.attachments.push_back(bench_attachment("report.txt", 4000 + rng() % 40000, rng));
            m.attachments.push_back(bench_attachment("figures.csv", 1000 + rng() % 4000, rng));
            ++fill.with_documents;
        }
        const std::string bytes = mailhost::write_message(m);
        if (bytes.size() > fill.largest_message) fill.largest_message = bytes.size();
        store.add(folder, false, bytes);
        ++fill.messages;
    }
    return fill;
}

}  // namespace bench_support
