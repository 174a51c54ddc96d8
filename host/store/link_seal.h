#pragma once
// How the host tells a link attachment it made from one that arrived with a message: a
// link it makes carries a seal, a keyed hash of the message's identity (Message-ID) and
// the link's path under a key that only this profile holds. A path named by mail from
// outside has no valid seal, and its file is never read; a seal copied into another
// message does not hold there. Seals never leave the host (see outgoing.h), so nobody
// outside ever holds one to copy.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace mailhost {

class LinkSeal {
  public:
    // `key_file` holds the profile's key; it is made (0600) when first needed.
    explicit LinkSeal(std::filesystem::path key_file) : key_file_(std::move(key_file)) {}

    std::string seal(std::string_view message_id, std::string_view path);
    bool verify(std::string_view message_id, std::string_view path, std::string_view seal);

  private:
    const std::string& key();
    std::filesystem::path key_file_;
    std::optional<std::string> key_;
};

struct MessageData;

// Gives `m` a Message-ID when it has none, so a seal has an identity to bind to; its
// Message-ID.
std::string sealable_identity(MessageData& m);

// A Cc the person chose for an item of this host: the header and a seal binding it to the
// message (field "cc-seal"). A Cc that came with a received message has no valid seal.
void seal_chosen_cc(LinkSeal& seals, MessageData& m, const std::string& cc);
bool cc_was_chosen(LinkSeal& seals, const MessageData& m);

// A copy the host makes of its own message under an identity of its own (the next
// occurrence of a task, a meeting or task request sent from an item): `copy` gets a new
// Message-ID and the links sealed for the one it had are sealed again for the new one.
void renew_identity(LinkSeal& seals, MessageData& copy);

}  // namespace mailhost
