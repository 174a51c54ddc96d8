#pragma once
// Which unreadable message files host.log has named already, kept across starts: a file
// is logged once, and again only after it changed (another program rewrote it).
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "host/store/fsutil.h"

namespace mailhost {

class UnreadableLog {
  public:
    // `list` is the file that remembers the files logged and their stamps.
    explicit UnreadableLog(fs::path list) : list_(std::move(list)) {}

    // True the first time a file is seen in its present state; it is then remembered.
    // Files that are gone or changed since are forgotten at the same time.
    bool first_report(const fs::path& file);

  private:
    void load();
    void save() const;

    fs::path list_;
    std::optional<std::map<std::string, FileStamp>> reported_;  // read on first use
};

}  // namespace mailhost
