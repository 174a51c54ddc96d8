#pragma once
// What the host sends is filed in the Sent folder of the profile's IMAP mailbox marked
// for it (add-store --default): each message of the local Sent Items is appended to the
// server's \Sent folder (made as "Sent" when the server has none), then removed locally.
// A record in the journal before each APPEND, carrying the token the copy's header
// holds, makes a kill at any moment leave the message once: on the server, or still in
// Sent Items for the next time.
#include <string>
#include <vector>

#include "host/imap/imap_mailbox.h"
#include "host/imap/imap_profile.h"
#include "host/imap/imap_replace.h"
#include "host/store/store.h"

namespace mailhost::imap {

// The mailbox marked for sent mail, if the profile has one.
const StoreEntry* sent_store(const std::vector<StoreEntry>& stores);

// Files the local Sent Items of the profile's default store on the server; lines for
// host.log. HostError when the server cannot be reached (the messages stay local).
std::vector<std::string> file_sent_on_server(Profile& profile, Mailbox& box,
                                             ReplaceJournal& journal, const StoreEntry& store);

// Connects to the profile's mailbox for sent mail, settles what a killed filing left and
// files what waits. Never throws: a failure is a line for host.log, nothing is lost.
std::vector<std::string> file_sent_mail(Profile& profile);

}  // namespace mailhost::imap
