// imap_replace_run PORT CA_FILE PASSWORD_FILE JOURNAL_DIR: the run the kill test starts and
// kills. Settles what an earlier killed run left, then replaces every message of the
// Inbox not yet marked with one that carries an X-Test-Rewritten header, one at a time,
// bodies fetched in ranges ahead. Exits 0 when every message is done.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <map>

#include "host/imap/imap_replace.h"
#include "platform/base/host_error.h"
#include "platform/base/posix.h"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::cerr << "usage: imap_replace_run PORT CA_FILE PASSWORD_FILE JOURNAL_DIR\n";
        return 2;
    }
    using namespace mailhost::imap;
    try {
        Account a = parse_account_url(std::string("imaps://ann@127.0.0.1:") + argv[1] + "/");
        a.ca_file = argv[2];
        a.password_file = argv[3];
        a.timeout_seconds = 10;
        Mailbox box(a, read_password(a));
        ReplaceJournal journal(argv[4]);
        for (const auto& line : recover_replacements(box, journal, "test-store"))
            std::cerr << line << "\n";
        const auto items = box.list("INBOX");
        const FolderState listed = box.listed_state();
        std::vector<std::uint32_t> todo;
        std::map<std::uint32_t, MessageSummary> by_uid;
        const auto done = box.search_header("X-Test-Rewritten", "yes");
        for (const auto& m : items)
            if (std::find(done.begin(), done.end(), m.uid) == done.end()) {
                todo.push_back(m.uid);
                by_uid[m.uid] = m;
            }
        std::map<std::uint32_t, platform::posix::Fd> bodies;
        box.fetch(todo, argv[4],
                  [&](std::uint32_t uid, platform::posix::Fd fd) { bodies[uid] = std::move(fd); });
        for (auto& [uid, fd] : bodies) {
            std::string bytes = "X-Test-Rewritten: yes\r\n";
            if (platform::posix::read_all(fd.get(), bytes) != 0) return 1;
            platform::posix::Fd out = platform::posix::unnamed_file(argv[4], "new");
            if (!out || platform::posix::write_all(out.get(), bytes) != 0) return 1;
            replace_message(box, journal, "test-store", listed, by_uid[uid], out.get(),
                            bytes.size());
        }
        box.logout();
        return 0;
    } catch (const platform::HostError& e) {
        std::cerr << "imap_replace_run: " << e.description << "\n";
        return 1;
    }
}
