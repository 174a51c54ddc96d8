#pragma once
// The registry: keys and typed values kept in .reg text hive files.
//
// HKEY_CURRENT_USER lives in $TRIMLY_USER_HIVE, else $XDG_CONFIG_HOME/trimly/user.reg
// (~/.config/trimly/user.reg); HKEY_LOCAL_MACHINE in $TRIMLY_MACHINE_HIVE, else
// /etc/trimly/machine.reg. HKEY_CLASSES_ROOT is the merged view of the two
// "Software\Classes" keys, the user's winning.
//
// Key and value names compare without regard to ASCII case and keep the case they
// were created with. Values are stored byte-exact. Every call returns a result code
// as the original platform numbered them (see the constants), never throws, and a
// write either lands whole or not at all: the hive is re-read under a lock, changed,
// written to a temporary file and renamed over the old one.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::registry {

using LONG = std::int32_t;

inline constexpr LONG ERROR_SUCCESS = 0;
inline constexpr LONG ERROR_FILE_NOT_FOUND = 2;
inline constexpr LONG ERROR_ACCESS_DENIED = 5;
inline constexpr LONG ERROR_INVALID_HANDLE = 6;
inline constexpr LONG ERROR_OUTOFMEMORY = 14;
inline constexpr LONG ERROR_INVALID_PARAMETER = 87;
inline constexpr LONG ERROR_BAD_PATHNAME = 161;  // a key path the registry cannot hold
inline constexpr LONG ERROR_MORE_DATA = 234;
inline constexpr LONG ERROR_NO_MORE_ITEMS = 259;
inline constexpr LONG ERROR_BADDB = 1009;      // the hive file is malformed
inline constexpr LONG ERROR_CANTREAD = 1012;   // the hive file cannot be read
inline constexpr LONG ERROR_CANTWRITE = 1013;  // the hive file cannot be written
inline constexpr LONG ERROR_KEY_HAS_CHILDREN = 1020;

using DWORD = std::uint32_t;
inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_MULTI_SZ = 7;

enum class Root { ClassesRoot, CurrentUser, LocalMachine };

inline constexpr Root HKEY_CLASSES_ROOT = Root::ClassesRoot;
inline constexpr Root HKEY_CURRENT_USER = Root::CurrentUser;
inline constexpr Root HKEY_LOCAL_MACHINE = Root::LocalMachine;

// An open key: which root and which path below it. Cheap to copy; holds no file open.
// A default-constructed Key is invalid and every call on it fails with
// ERROR_INVALID_HANDLE.
class Key {
  public:
    Key() = default;
    Key(Root root, std::string path) : root_(root), path_(std::move(path)), valid_(true) {}
    bool valid() const { return valid_; }
    Root root() const { return root_; }
    const std::string& path() const { return path_; }
    void close() { valid_ = false; }

  private:
    Root root_ = Root::CurrentUser;
    std::string path_;
    bool valid_ = false;
};

// Opens an existing key (the path may be empty: the root itself).
LONG RegOpenKey(Root root, std::string_view sub_key, Key& out);
LONG RegOpenKey(const Key& parent, std::string_view sub_key, Key& out);
// Opens a key, creating it and any missing parents.
LONG RegCreateKey(Root root, std::string_view sub_key, Key& out);
LONG RegCreateKey(const Key& parent, std::string_view sub_key, Key& out);
LONG RegCloseKey(Key& key);

// Win32 semantics: data may be null to learn type and size; a buffer smaller than the
// value gives ERROR_MORE_DATA with *size set to what is needed. An empty name is the
// key's default value.
LONG RegQueryValueEx(const Key& key, std::string_view name, DWORD* type, std::uint8_t* data,
                     DWORD* size);
LONG RegSetValueEx(const Key& key, std::string_view name, DWORD type, const std::uint8_t* data,
                   DWORD size);
LONG RegDeleteValue(const Key& key, std::string_view name);
// Deletes a key that has no subkeys (ERROR_KEY_HAS_CHILDREN otherwise).
LONG RegDeleteKey(const Key& parent, std::string_view sub_key);
// Deletes a key with everything below it.
LONG RegDeleteTree(const Key& parent, std::string_view sub_key);

// Enumeration by index from 0; ERROR_NO_MORE_ITEMS past the end.
LONG RegEnumKey(const Key& key, DWORD index, std::string& name);
LONG RegEnumValue(const Key& key, DWORD index, std::string& name, DWORD* type,
                  std::vector<std::uint8_t>* data);

// Conveniences over the calls above, for callers outside the settings routines.
struct Value {
    DWORD type = REG_NONE;
    std::vector<std::uint8_t> data;
};
LONG read_value(const Key& key, std::string_view name, Value& out);
LONG write_string(const Key& key, std::string_view name, std::string_view text,
                  DWORD type = REG_SZ);
LONG write_dword(const Key& key, std::string_view name, DWORD value);
// Text of a REG_SZ/REG_EXPAND_SZ value up to its first NUL; empty when absent.
std::string read_string(Root root, std::string_view key_path, std::string_view name);

// A machine-wide registration (TRIMLY_REGISTER_MACHINE=1, set by `trimly-regsvr
// --machine` for the package's scripts): class writes go to the machine hive and
// class removals touch only it, so no user's own hive is written or emptied.
bool machine_wide_registration();
// Where a registration writes what it writes for "the user" (an add-in's listing for
// its host): the machine hive in a machine-wide registration, else the user's.
Root registration_root();

// Where a root's hive file is (ClassesRoot has none of its own).
std::string hive_path(Root root);
// Why the last call on this root's hive failed: file, line and what was wrong
// ("user.reg:12: expected '=' after value name"); empty when it did not.
std::string hive_error(Root root);
// The system's text for a result code above ("Access is denied.").
std::string error_text(LONG code);

// Printable name of a root, "HKEY_CURRENT_USER" and so on.
std::string_view root_name(Root root);

}  // namespace platform::registry
