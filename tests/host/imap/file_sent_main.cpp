// imap_file_sent PROFILE: what the kill test starts and kills: files the profile's Sent
// Items on its IMAP mailbox for sent mail, as a session's end does. Exits 0 once
// nothing is left to file, 1 when something could not go.
#include <iostream>

#include "host/imap/sent_filing.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: imap_file_sent PROFILE\n";
        return 2;
    }
    mailhost::Profile profile(argv[1]);
    for (const std::string& line : mailhost::imap::file_sent_mail(profile)) {
        std::cerr << line << "\n";
        if (line.starts_with("Sent mail stays")) return 1;
    }
    auto& store = profile.default_store();
    return store.list(*store.default_folder(5), false).empty() ? 0 : 1;
}
