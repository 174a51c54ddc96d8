#pragma once
// How the host tells a link attachment it made from one that arrived with a message: a
// link it makes carries a seal, a keyed hash of its path under a key that only this
// profile holds. A path named by mail from outside has no valid seal, and its file is
// never read.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace mailhost {

class LinkSeal {
  public:
    // `key_file` holds the profile's key; it is made (0600) when first needed.
    explicit LinkSeal(std::filesystem::path key_file) : key_file_(std::move(key_file)) {}

    std::string seal(std::string_view path);
    bool verify(std::string_view path, std::string_view seal);

  private:
    const std::string& key();
    std::filesystem::path key_file_;
    std::optional<std::string> key_;
};

}  // namespace mailhost
