#pragma once
// One hive: the keys and values of a .reg text file, and the file's reading and
// atomic rewriting. Internal to the registry layer.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/registry.h"

namespace platform::registry::detail {

struct HiveValue {
    std::string name;  // as created; "" is the default value
    DWORD type = REG_NONE;
    std::vector<std::uint8_t> data;
};

struct HiveKey {
    std::string name;  // its own name as created; "" for the root
    std::vector<HiveValue> values;

    HiveValue* find_value(std::string_view value_name);
};

// The registry's own limits: deeper paths and longer names are refused everywhere, so
// no hive is written that could not be read back.
inline constexpr std::size_t kMaxKeyDepth = 512;       // names below the root
inline constexpr std::size_t kMaxKeyNameLength = 255;  // characters in one name

// Why a key path (names joined by '\', "" for the root) cannot be a key; empty when
// it can.
std::string key_path_problem(std::string_view path);

// The keys of a hive as a tree: each key keeps its own name and its parent, so a deep
// path costs memory and time in proportion to its length, not to its square. Keys are
// found by case-folded names; every ancestor of a key exists.
class HiveData {
  public:
    using KeyId = std::size_t;

    HiveKey* find(std::string_view path);
    const HiveKey* find(std::string_view path) const;
    HiveKey& create(std::string_view path);  // with missing ancestors
    // Immediate children's names (as created), in creation order.
    std::vector<std::string> children(std::string_view path) const;
    bool has_children(std::string_view path) const;
    void erase_tree(std::string_view path);
    void erase(std::string_view path);

    // The keys in creation order (ancestors before descendants).
    const std::vector<KeyId>& order() const { return order_; }
    const HiveKey& key(KeyId id) const { return nodes_[id].key; }
    bool has_children(KeyId id) const { return !nodes_[id].children.empty(); }
    // Names from below the root down to the key, joined by '\'.
    std::string path_of(KeyId id) const;

  private:
    struct Node {
        HiveKey key;
        KeyId parent = 0;
        std::vector<KeyId> children;                        // creation order
        std::map<std::string, KeyId, std::less<>> by_name;  // folded name -> child
    };
    static constexpr KeyId kNone = static_cast<KeyId>(-1);
    KeyId find_id(std::string_view path) const;
    KeyId child(KeyId parent, std::string_view name) const;
    void drop(KeyId id);  // removes the key and its subtree from the tree

    std::vector<Node> nodes_;  // [0] is the root once something was created
    std::vector<KeyId> order_;
};

std::string fold(std::string_view s);

// Parses .reg text; on failure returns false and sets error to "line N: what".
bool parse_hive(std::string_view text, std::string_view root_name, HiveData& out,
                std::string& error);
std::string serialize_hive(const HiveData& data, std::string_view root_name);

// What tells one version of a hive file from another without reading it. Writers
// replace the file by rename, so a change shows as a new inode, size or time.
struct FileStamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};
    bool operator==(const FileStamp& other) const;
};

// The file behind one root. Reads are cached: the file is read again only when its
// stamp differs from the one read last, the stamp could not tell two writes apart yet
// (written within the file system's time resolution of the read) or a second has
// passed. Writes lock, read the file itself again, change, write a temporary file,
// fsync and rename, so another process's write is never lost.
class HiveFile {
  public:
    HiveFile(Root root, std::string path, bool machine);

    // Calls f with the current content. Returns ERROR_SUCCESS, ERROR_BADDB when the
    // file is malformed, ERROR_CANTREAD when it cannot be read.
    LONG read(const std::function<void(const HiveData&)>& f);
    // Calls f with a copy to change; f returns a result code, and only when it is
    // ERROR_SUCCESS and something changed is the file rewritten.
    LONG write(const std::function<LONG(HiveData&, bool& changed)>& f);
    // Whether the caller may write this hive at all.
    LONG check_writable() const;

    const std::string& path() const { return path_; }
    std::string last_error() const;

  private:
    LONG load_locked(HiveData& out);  // mutex_ held, the file's lock too
    // The data of the file as it is now, parsed only when it changed; null on failure
    // (rc and error_ say why). `reread`: the file is read even when its stamp is the
    // one read last. mutex_ held; valid until the next call.
    const HiveData* current_locked(LONG& rc, bool reread);
    // Whether the cache can answer for the file without reading it.
    bool stamp_unchanged_locked() const;
    Root root_;
    std::string path_;
    bool machine_;
    mutable std::mutex mutex_;
    std::string cached_text_;
    bool cached_valid_ = false;
    bool cached_exists_ = false;
    HiveData cached_;
    FileStamp stamp_;
    bool stamp_trusted_ = false;
    std::chrono::steady_clock::time_point read_at_;
    std::string error_;
};

}  // namespace platform::registry::detail
