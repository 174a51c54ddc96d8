// Opens a Maildir++ tree of 10,000 messages that a mail program wrote and lists every
// folder's message and attachment counts (what `trimly-host folders` does), against the
// peer: a plain loop that reads each message file up to its first blank line.
//
//   host_tree_counts_bench [MESSAGES]   prints the times and their ratios (goal: <= 2),
//                                       the first listing's last
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>

#include "host/store/folder_counts.h"
#include "host/store/store.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// Ten Maildir++ folders, the top one and dotted subfolders, where a dot inside a name such as
// .Work.Projects nests it under .Work.
const char* kFolders[] = {".",     ".Sent",          ".Drafts",       ".Trash",     ".Junk",
                          ".Work", ".Work.Projects", ".Work.Reports", ".Lists.dev", ".&AMQ-rger"};

// A message as mail programs store it: headers from the relays, then a plain note, an
// HTML note with a picture, or a note with documents (base64 lines of 76 characters).
std::string message(int i, std::mt19937& rng) {
    // Sender numbers repeat every 97 messages, so the From and Return-Path lines vary without all
    // being different.
    std::string m = "Return-Path: <s" + std::to_string(i % 97) + "@example.org>\n";
    for (int r = 0; r < 3; ++r)
        m += "Received: from relay" + std::to_string(r) +
             ".example.org by mx.example.org with "
             "ESMTPS id " +
             std::to_string(rng()) + "; Tue, 15 Dec 2026 09:30:00 +0000\n";
    m += "From: \"Sender " + std::to_string(i % 97) + "\" <s" + std::to_string(i % 97) +
         "@example.org>\nTo: me@example.org\nSubject: Message number " + std::to_string(i) +
         "\nDate: Tue, 15 Dec 2026 09:30:00 +0000\nMessage-ID: <" + std::to_string(i) +
         "@example.org>\nMIME-Version: 1.0\n";
    // The body is 200 to 2199 characters, drawn from the same generator as the Received ids, so
    // sizes differ from message to message.
    const std::string text(200 + rng() % 2000, 'x');
    // Writes lines of 76 Q characters until about four thirds of the byte count is covered: for
    // 2000 bytes the limit is 2666 and the loop writes 36 lines, 2736 characters.
    auto base64 = [&](size_t bytes) {
        std::string out;
        for (size_t n = 0; n < bytes * 4 / 3; n += 76) out += std::string(76, 'Q') + "\n";
        return out;
    };
    // i % 3 picks the kind: 0 a plain note, 1 an HTML note with an inline picture, 2 a mixed
    // message with two documents, so every third message carries documents.
    switch (i % 3) {
        case 0:
            return m + "Content-Type: text/plain; charset=utf-8\n\n" + text + "\n";
        case 1:
            // The picture is referenced by cid and has no Content-Disposition line.
            return m +
                   "Content-Type: multipart/related; boundary=\"rel\"\n\n--rel\n"
                   "Content-Type: text/html; charset=utf-8\n\n<p>" +
                   text +
                   "</p><img src=\"cid:logo\">\n--rel\nContent-Type: image/gif\n"
                   "Content-ID: <logo>\nContent-Transfer-Encoding: base64\n\n" +
                   base64(2000) + "--rel--\n";
        default:
            // Both documents have attachment dispositions and file names; the first covers 4000 to
            // 43999 bytes before encoding, the second 1000 to 4999.
            return m +
                   "Content-Type: multipart/mixed; boundary=\"mix\"\n\n--mix\n"
                   "Content-Type: text/plain\n\n" +
                   text +
                   "\n--mix\n"
                   "Content-Type: text/plain; name=report.txt\nContent-Disposition: "
                   "attachment; filename=report.txt\nContent-Transfer-Encoding: base64\n\n" +
                   base64(4000 + rng() % 40000) +
                   "--mix\nContent-Type: text/csv; name=figures.csv\nContent-Disposition: "
                   "attachment; filename=figures.csv\nContent-Transfer-Encoding: base64\n\n" +
                   base64(1000 + rng() % 4000) + "--mix--\n";
    }
}

// The peer: every message file's header block, read with a plain loop.
long read_header_blocks(const fs::path& top) {
    // Sums each file's header length, the offset of its first blank line, so a positive total
    // shows some header was read.
    long headers = 0;
    std::string block;
    char buf[4096];
    for (const char* folder : kFolders) {
        for (const char* sub : {"new", "cur"}) {
            for (const auto& e : fs::directory_iterator(top / folder / sub)) {
                FILE* f = std::fopen(e.path().c_str(), "rb");
                if (!f) continue;
                block.clear();
                size_t n;
                // Reads in 4 KiB pieces and stops once the blank line has arrived, so the
                // attachments after it are mostly never read.
                while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
                    block.append(buf, n);
                    if (block.find("\n\n") != std::string::npos) break;
                }
                std::fclose(f);
                headers += static_cast<long>(block.find("\n\n"));
            }
        }
    }
    return headers;
}

// What no first listing can go below: every message file read whole, with the same
// plain loop (the attachments can be anywhere in a file).
long read_whole_files(const fs::path& top) {
    long bytes = 0;
    // A 64 KiB buffer, larger than the header reader's, since every file is read to its end; the
    // byte total serves only to show something was read.
    char buf[65536];
    for (const char* folder : kFolders) {
        for (const char* sub : {"new", "cur"}) {
            for (const auto& e : fs::directory_iterator(top / folder / sub)) {
                FILE* f = std::fopen(e.path().c_str(), "rb");
                if (!f) continue;
                size_t n;
                while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes += static_cast<long>(n);
                std::fclose(f);
            }
        }
    }
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    char tmpl[] = "/tmp/trimly-tree-bench-XXXXXX";
    if (!::mkdtemp(tmpl)) return 1;
    const fs::path dir = tmpl;
    const fs::path top = dir / "Maildir";
    // A fixed seed makes every run build the same tree.
    std::mt19937 rng(1);
    for (const char* folder : kFolders) {
        for (const char* sub : {"cur", "new", "tmp"}) fs::create_directories(top / folder / sub);
        // Every folder but the top gets an empty maildirfolder marker file, which the temporary
        // ofstream creates and closes at once.
        if (std::string(folder) != ".") std::ofstream(top / folder / "maildirfolder");
    }
    for (int i = 0; i < count; ++i) {
        // Message i goes to folder i % 10, and i % 5 decides new or cur, so only . and .Work get
        // messages in new. For example i = 7 lands in .Work.Reports/cur as 1700000007.M7P1.mx:2,S,
        // an HTML note since 7 % 3 is 1.
        const fs::path folder = top / kFolders[i % std::size(kFolders)];
        const std::string name = std::to_string(1700000000 + i) + ".M" + std::to_string(i) +
                                 "P1.mx" + (i % 5 ? ":2,S" : "");
        std::ofstream(folder / (i % 5 ? "cur" : "new") / name, std::ios::binary) << message(i, rng);
    }
    {
        // The profile that registers the tree is closed when this block ends, before any timed
        // open.
        mailhost::Profile profile(dir / "profile");
        profile.add_tree_store(top, "Mail", mailhost::StoreKind::Mailbox, true);
    }
    std::cout << "tree of " << count << " messages in " << std::size(kFolders) << " folders\n";

    // Opens the profile and counts every folder of the tree, as `trimly-host folders`
    // does: with the counts it remembered (warm), or reading every message (cold).
    long messages = 0, attachments = 0;
    auto open_and_count = [&](bool remembered) {
        mailhost::Profile profile(dir / "profile");
        messages = attachments = 0;
        for (auto& store : profile.stores()) {
            if (!store->is_tree()) continue;
            // For the cold listing counts.cache is deleted first, so every message is counted
            // afresh; the warm one reuses the cache that the previous call saved.
            if (!remembered) fs::remove(store->dir() / "counts.cache");
            mailhost::CountCache cache(store->dir() / "counts.cache");
            // Walks the folder tree depth first with an explicit stack, queuing a node's children
            // before counting it, so each folder is counted once.
            std::vector<mailhost::FolderNode*> todo{&store->root()};
            while (!todo.empty()) {
                auto* node = todo.back();
                todo.pop_back();
                for (auto& c : node->children) todo.push_back(c.get());
                const auto c = mailhost::count_folder(*store, *node, &cache);
                messages += c.messages;
                attachments += c.attachments;
            }
            // Saving here is what lets the next warm call find the counts.
            cache.save();
        }
    };
    double peer = 1e9, whole = 1e9, cold = 1e9, warm = 1e9;
    // Each measurement keeps its best of three rounds; within a round the cold open saves the
    // cache that the warm open then reads.
    for (int round = 0; round < 3; ++round) {
        auto t = Clock::now();
        // A total of zero or less means nothing was read, and the bench stops with an error.
        if (read_header_blocks(top) <= 0) return 1;
        peer = std::min(peer, seconds_since(t));
        t = Clock::now();
        if (read_whole_files(top) <= 0) return 1;
        whole = std::min(whole, seconds_since(t));
        t = Clock::now();
        open_and_count(false);
        cold = std::min(cold, seconds_since(t));
        t = Clock::now();
        open_and_count(true);
        warm = std::min(warm, seconds_since(t));
    }
    // The printed counts are those of the last call, the warm listing of the third round.
    std::cout << messages << " messages, " << attachments << " attachments\n"
              << "peer (read each file's header block):        " << peer << " s\n"
              << "every file read whole (no parsing):           " << whole << " s, " << whole / peer
              << " x peer\n"
              << "host, first listing (reads every message):    " << cold << " s, " << cold / peer
              << " x peer (goal: at most 2)\n"
              << "host, later listings (counts remembered):     " << warm << " s, " << warm / peer
              << " x peer\n";
    // The ratio is printed again as the output's last line.
    std::printf("first listing / header read: %.2f\n", cold / peer);
    fs::remove_all(dir);
    return 0;
}
