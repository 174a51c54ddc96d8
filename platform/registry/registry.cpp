/*
 * Implements a Win32-style registry API over two text hive files, one for the current user and one
 * for the machine, and serves HKEY_CLASSES_ROOT as a merge of both hives' Software\Classes
 * subtrees. Each public call first normalizes its path. It then gets the real hive through hive()
 * and runs a read or write callback on that hive's HiveData. For the classes root the real hive is
 * picked again on every call: reads look in the user hive before the machine hive, and writes go
 * to whichever hive classes_write_target chooses. Hives are cached for the whole process by root
 * kind and file path, so a change to the environment between calls switches to other files.
 */
#include "platform/registry/registry.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "platform/registry/hive.h"

namespace platform::registry {

using detail::HiveData;
using detail::HiveFile;
using detail::HiveKey;
using detail::HiveValue;

namespace {

// Prefix under which both real hives keep the keys that the merged classes view shows;
// classes_path joins a view path onto it.
constexpr std::string_view kClasses = "Software\\Classes";

// An unset variable and an empty one are treated alike, so exporting an empty value falls back to
// the default instead of yielding an empty path.
std::string env_or(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::string(v) : fallback;
}

// Resolution order is the override variable, then XDG_CONFIG_HOME, then HOME/.config, then
// /tmp/.config when HOME is unset or empty. For example, HOME=/home/a with no XDG_CONFIG_HOME
// gives a file under /home/a/.config.
std::string user_hive_path() {
    if (const char* p = std::getenv("TRIMLY_USER_HIVE"); p && *p) return p;
    std::string config = env_or("XDG_CONFIG_HOME", "");
    if (config.empty()) config = env_or("HOME", "/tmp") + "/.config";
    return config + "/trimly/user.reg";
}

// The machine hive has a fixed default path under /etc unless the override variable is set and
// non-empty.
std::string machine_hive_path() {
    return env_or("TRIMLY_MACHINE_HIVE", "/etc/trimly/machine.reg");
}

// Hives by file path: tests move the hives between cases through the environment.
HiveFile& hive(Root root) {
    // The mutex guards only the map lookup and insertion; calls on the returned HiveFile happen
    // after it is released.
    static std::mutex m;
    static std::map<std::string, std::unique_ptr<HiveFile>> files;
    bool machine = root == Root::LocalMachine;
    // The path is recomputed from the environment on every call, so a changed variable selects a
    // new map entry instead of redirecting the cached one.
    std::string path = machine ? machine_hive_path() : user_hive_path();
    std::lock_guard lock(m);
    // The M:/U: prefix keeps the two roots apart even when both variables name the same file.
    // Entries are never removed, so the returned reference stays valid for the life of the
    // process.
    auto& slot = files[std::string(machine ? "M:" : "U:") + path];
    if (!slot) slot = std::make_unique<HiveFile>(root, path, machine);
    return *slot;
}

// Names must survive the text file: no control characters.
bool plain_name(std::string_view s) {
    // Rejects C0 control bytes and DEL; bytes of 0x80 and above pass, so UTF-8 names are kept.
    for (char c : s) {
        auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7f) return false;
    }
    return true;
}

// "a\\b\\" -> "a\b"; a leading backslash is tolerated on open, as the original did.
bool normalize(std::string_view in, bool creating, std::string& out) {
    // Only an open may start with a backslash: creating "\a" fails, while opening it looks up "a".
    if (!in.empty() && in.front() == '\\') {
        if (creating) return false;
        in.remove_prefix(1);
    }
    while (!in.empty() && in.back() == '\\') in.remove_suffix(1);
    // Trailing backslashes are dropped first, then an inner double backslash is rejected because
    // it would name an empty key. An input made only of backslashes becomes the empty path when
    // opening, which is the root itself.
    if (in.find("\\\\") != std::string_view::npos || !plain_name(in)) return false;
    out = std::string(in);
    return true;
}

// Skips the separator when either side is empty, so joining onto the root's empty path yields the
// subkey alone.
std::string join(std::string_view a, std::string_view b) {
    if (a.empty()) return std::string(b);
    if (b.empty()) return std::string(a);
    return std::string(a) + "\\" + std::string(b);
}

// Where a key of the merged classes view lives in one of the two real hives.
std::string classes_path(std::string_view path) {
    return join(kClasses, path);
}

// rc receives the hive's read result. found stays false when the read fails, so callers must check
// rc to tell a missing key from an unreadable hive.
bool key_exists(Root real, const std::string& path, LONG& rc) {
    bool found = false;
    rc = hive(real).read([&](const HiveData& d) { found = d.find(path) != nullptr; });
    return found;
}

// The real hive that a write to the merged classes view goes to: the machine's for a
// machine-wide registration; else the user's when the key is there already, else the
// machine's when the caller may write it, else the user's (so a user can register
// without being root).
Root classes_write_target(std::string_view path) {
    if (machine_wide_registration()) return Root::LocalMachine;
    LONG rc;
    // The read error from this check is not looked at, so an unreadable user hive makes the key
    // count as absent here.
    if (key_exists(Root::CurrentUser, classes_path(path), rc)) return Root::CurrentUser;
    // check_writable is consulted only when the user hive lacks the key. An existing per-user key
    // therefore keeps receiving the writes, even for a caller who could write the machine hive.
    if (hive(Root::LocalMachine).check_writable() == ERROR_SUCCESS) return Root::LocalMachine;
    return Root::CurrentUser;
}

// Passes null to f when the path is absent, leaving f to decide what absence means; the returned
// code is only the hive's read result.
LONG read_key(Root real, const std::string& path, const std::function<void(const HiveKey*)>& f) {
    return hive(real).read([&](const HiveData& d) { f(d.find(path)); });
}

// With data null, only *type and *size are filled. With a buffer, *size must be at least the
// value's length: a 10-byte value with *size 8 gives ERROR_MORE_DATA, sets *size to 10 and copies
// nothing.
LONG fill(const HiveValue& v, DWORD* type, std::uint8_t* data, DWORD* size) {
    if (type) *type = v.type;
    DWORD need = static_cast<DWORD>(v.data.size());
    if (data) {
        if (!size || *size < need) {
            if (size) *size = need;
            return ERROR_MORE_DATA;
        }
        // memcpy is skipped for empty values, whose data() may be null.
        if (need) std::memcpy(data, v.data.data(), need);
    }
    if (size) *size = need;
    return ERROR_SUCCESS;
}

// Finds a value, looking through the merged view when the key is a classes key.
LONG find_value(const Key& key, std::string_view name, HiveValue& out) {
    if (!key.valid()) return ERROR_INVALID_HANDLE;
    auto in = [&](Root real, const std::string& path, bool& found) {
        return read_key(real, path, [&](const HiveKey* k) {
            if (!k) return;
            if (auto* v = const_cast<HiveKey*>(k)->find_value(name)) {
                out = *v;
                found = true;
            }
        });
    };
    bool found = false;
    // The user hive is searched first, so a user value hides a machine value of the same name.
    if (key.root() == Root::ClassesRoot) {
        LONG rc = in(Root::CurrentUser, classes_path(key.path()), found);
        if (found) return ERROR_SUCCESS;
        LONG rc2 = in(Root::LocalMachine, classes_path(key.path()), found);
        if (found) return ERROR_SUCCESS;
        // When neither hive holds the value, the user hive's read error takes precedence over the
        // machine's. Only two clean reads give ERROR_FILE_NOT_FOUND.
        return rc != ERROR_SUCCESS ? rc : rc2 != ERROR_SUCCESS ? rc2 : ERROR_FILE_NOT_FOUND;
    }
    LONG rc = in(key.root(), key.path(), found);
    if (rc != ERROR_SUCCESS) return rc;
    return found ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

// Runs a change on the real hive behind key; the key must exist there (it is created
// for the merged view's target).
LONG change_key(const Key& key, const std::function<LONG(HiveKey&, bool&)>& f) {
    if (!key.valid()) return ERROR_INVALID_HANDLE;
    Root real = key.root();
    std::string path = key.path();
    // A classes key is redirected to the real hive chosen for writes, with the path moved under
    // Software\Classes.
    if (real == Root::ClassesRoot) {
        real = classes_write_target(key.path());
        path = classes_path(key.path());
    }
    return hive(real).write([&](HiveData& d, bool& changed) -> LONG {
        HiveKey* k = d.find(path);
        if (!k) {
            // Only the merged view creates a missing key, because a key found through the user
            // hive may be absent from the machine hive the write is routed to. For a plain root, a
            // missing key fails.
            if (key.root() != Root::ClassesRoot) return ERROR_FILE_NOT_FOUND;
            // The path is checked as in RegCreateKey before creation, since an over-long or
            // over-deep path could not be read back from the file.
            if (!detail::key_path_problem(path).empty()) return ERROR_BAD_PATHNAME;
            k = &d.create(path);
            changed = true;
        }
        // f receives the same changed flag, so a key created just above stays flagged even when f
        // alters nothing.
        return f(*k, changed);
    });
}

}  // namespace

std::string_view root_name(Root root) {
    switch (root) {
        case Root::ClassesRoot:
            return "HKEY_CLASSES_ROOT";
        case Root::CurrentUser:
            return "HKEY_CURRENT_USER";
        case Root::LocalMachine:
            return "HKEY_LOCAL_MACHINE";
    }
    // Reached only for a value outside the three enumerators.
    return "";
}

// Only the exact value "1" turns this on; any other value, such as "true", leaves it off.
bool machine_wide_registration() {
    return env_or("TRIMLY_REGISTER_MACHINE", "") == "1";
}

Root registration_root() {
    return machine_wide_registration() ? Root::LocalMachine : Root::CurrentUser;
}

std::string hive_path(Root root) {
    if (root == Root::ClassesRoot) return {};
    return hive(root).path();
}

// For the classes view, the user hive's error is reported first and the machine hive's only when
// the user hive has none.
std::string hive_error(Root root) {
    if (root == Root::ClassesRoot) {
        std::string u = hive(Root::CurrentUser).last_error();
        return u.empty() ? hive(Root::LocalMachine).last_error() : u;
    }
    return hive(root).last_error();
}

LONG RegOpenKey(Root root, std::string_view sub_key, Key& out) {
    // out is reset first, so any failure leaves it invalid.
    out = Key();
    std::string path;
    if (!normalize(sub_key, false, path)) return ERROR_BAD_PATHNAME;
    LONG rc = ERROR_SUCCESS;
    // The empty path names the root and is accepted without reading a hive, so opening a root
    // succeeds even when its file cannot be read.
    bool found = path.empty();
    if (!found) {
        if (root == Root::ClassesRoot) {
            LONG rc2;
            // || short-circuits, so the machine hive is read only when the user hive lacks the
            // key. rc2 is used only when found is false, which means that check ran.
            found = key_exists(Root::CurrentUser, classes_path(path), rc) ||
                    key_exists(Root::LocalMachine, classes_path(path), rc2);
            // A user-hive read error wins; the machine hive's error is reported only when the user
            // read succeeded.
            if (!found && rc == ERROR_SUCCESS) rc = rc2;
        } else {
            found = key_exists(root, path, rc);
        }
    }
    if (!found) return rc != ERROR_SUCCESS ? rc : ERROR_FILE_NOT_FOUND;
    // The Key keeps the caller's root, not the real hive, so later calls resolve the merged view
    // again.
    out = Key(root, path);
    return ERROR_SUCCESS;
}

LONG RegOpenKey(const Key& parent, std::string_view sub_key, Key& out) {
    if (!parent.valid()) return ERROR_INVALID_HANDLE;
    // Strips one leading backslash so "\sub" is taken relative to the parent; the joined path is
    // then normalized as an open from the root.
    if (!sub_key.empty() && sub_key.front() == '\\') sub_key.remove_prefix(1);
    return RegOpenKey(parent.root(), join(parent.path(), sub_key), out);
}

LONG RegCreateKey(Root root, std::string_view sub_key, Key& out) {
    out = Key();
    std::string path;
    if (!normalize(sub_key, true, path)) return ERROR_BAD_PATHNAME;
    Root real = root;
    std::string real_path = path;
    if (root == Root::ClassesRoot) {
        real = classes_write_target(path);
        real_path = classes_path(path);
    }
    // Deeper or longer than a hive may hold: the file could not be read back.
    if (!detail::key_path_problem(real_path).empty()) return ERROR_BAD_PATHNAME;
    // Creating a key that already exists leaves changed false, and the call still succeeds.
    LONG rc = hive(real).write([&](HiveData& d, bool& changed) -> LONG {
        if (!d.find(real_path)) {
            d.create(real_path);
            changed = true;
        }
        return ERROR_SUCCESS;
    });
    if (rc != ERROR_SUCCESS) return rc;
    // As in RegOpenKey, the Key names the view root, so a ClassesRoot key created in the machine
    // hive is still read user-first later.
    out = Key(root, path);
    return ERROR_SUCCESS;
}

LONG RegCreateKey(const Key& parent, std::string_view sub_key, Key& out) {
    if (!parent.valid()) return ERROR_INVALID_HANDLE;
    // An empty subkey returns a copy of the parent without reading any hive, not even to check
    // that the key still exists.
    if (sub_key.empty()) {
        out = parent;
        return ERROR_SUCCESS;
    }
    // No leading backslash is stripped here, so a sub_key starting with one yields
    // ERROR_BAD_PATHNAME from normalize.
    return RegCreateKey(parent.root(), join(parent.path(), sub_key), out);
}

LONG RegCloseKey(Key& key) {
    // Closing only marks this copy invalid; other copies of the same Key stay usable, since no
    // resource is held.
    if (!key.valid()) return ERROR_INVALID_HANDLE;
    key.close();
    return ERROR_SUCCESS;
}

LONG RegQueryValueEx(const Key& key, std::string_view name, DWORD* type, std::uint8_t* data,
                     DWORD* size) {
    HiveValue v;
    // Takes a copy of the value first, then applies fill's buffer rules to it.
    if (LONG rc = find_value(key, name, v); rc != ERROR_SUCCESS) return rc;
    return fill(v, type, data, size);
}

LONG RegSetValueEx(const Key& key, std::string_view name, DWORD type, const std::uint8_t* data,
                   DWORD size) {
    // A null data pointer is allowed only with size 0. The value name must pass the same
    // control-character check as key names.
    if ((!data && size) || !plain_name(name)) return ERROR_INVALID_PARAMETER;
    // The bytes are copied before the hive callback runs, so the caller's buffer only has to live
    // for this call.
    std::vector<std::uint8_t> bytes(data, data + size);
    return change_key(key, [&](HiveKey& k, bool& changed) -> LONG {
        if (HiveValue* v = k.find_value(name)) {
            // Rewriting an identical type and data leaves changed false.
            if (v->type != type || v->data != bytes) {
                v->type = type;
                v->data = bytes;
                changed = true;
            }
        } else {
            // New values are appended, so enumeration lists a key's values in insertion order.
            k.values.push_back(HiveValue{std::string(name), type, bytes});
            changed = true;
        }
        return ERROR_SUCCESS;
    });
}

LONG RegDeleteValue(const Key& key, std::string_view name) {
    if (!key.valid()) return ERROR_INVALID_HANDLE;
    // In the merged view the value must first be found in one of the hives. A miss or read error
    // returns here, before change_key could create the key in the write target.
    if (key.root() == Root::ClassesRoot) {
        HiveValue v;
        if (LONG rc = find_value(key, name, v); rc != ERROR_SUCCESS) return rc;
    }
    return change_key(key, [&](HiveKey& k, bool& changed) -> LONG {
        std::string f = detail::fold(name);
        auto before = k.values.size();
        // Names match after fold, so every case variant of the name is removed at once; removing
        // nothing reports ERROR_FILE_NOT_FOUND.
        std::erase_if(k.values, [&](const HiveValue& v) { return detail::fold(v.name) == f; });
        changed = k.values.size() != before;
        return changed ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    });
}

namespace {

LONG delete_key(const Key& parent, std::string_view sub_key, bool tree) {
    if (!parent.valid()) return ERROR_INVALID_HANDLE;
    if (!sub_key.empty() && sub_key.front() == '\\') sub_key.remove_prefix(1);
    std::string path;
    // After joining and normalizing the path must not be empty, so a root itself can never be
    // deleted.
    if (!normalize(join(parent.path(), sub_key), false, path) || path.empty())
        return ERROR_BAD_PATHNAME;
    auto erase_in = [&](Root real, const std::string& p) {
        return hive(real).write([&](HiveData& d, bool& changed) -> LONG {
            if (!d.find(p)) return ERROR_FILE_NOT_FOUND;
            // Without tree, a key that has children is refused and the hive is left unchanged.
            if (!tree && d.has_children(p)) return ERROR_KEY_HAS_CHILDREN;
            tree ? d.erase_tree(p) : d.erase(p);
            changed = true;
            return ERROR_SUCCESS;
        });
    };
    if (parent.root() != Root::ClassesRoot) return erase_in(parent.root(), path);
    // The merged view: delete wherever the key exists; a machine-wide registration
    // leaves every user's own hive alone.
    LONG rc_user, rc_machine;
    // Under a machine-wide registration the user hive is not read at all, so in_user is false and
    // rc_user goes unused.
    bool in_user =
        !machine_wide_registration() && key_exists(Root::CurrentUser, classes_path(path), rc_user);
    bool in_machine = key_exists(Root::LocalMachine, classes_path(path), rc_machine);
    if (!in_user && !in_machine) return ERROR_FILE_NOT_FOUND;
    LONG rc = ERROR_SUCCESS;
    // The user copy is erased first. If that fails, the machine copy stays in place and the user
    // hive's failure is returned.
    if (in_user) rc = erase_in(Root::CurrentUser, classes_path(path));
    if (in_machine && rc == ERROR_SUCCESS) rc = erase_in(Root::LocalMachine, classes_path(path));
    return rc;
}

}  // namespace

LONG RegDeleteKey(const Key& parent, std::string_view sub_key) {
    return delete_key(parent, sub_key, false);
}

LONG RegDeleteTree(const Key& parent, std::string_view sub_key) {
    return delete_key(parent, sub_key, true);
}

namespace {

// Reads the hive data behind a key: for the merged classes view the user's, then the
// machine's. Stops at the first hive that cannot be read.
LONG read_merged(const Key& key,
                 const std::function<void(const HiveData&, const std::string&)>& f) {
    if (key.root() != Root::ClassesRoot)
        return hive(key.root()).read([&](const HiveData& d) { f(d, key.path()); });
    const std::string path = classes_path(key.path());
    // The user hive is read first, so add_unique keeps the user's spelling and data when both
    // hives hold an entry.
    for (Root real : {Root::CurrentUser, Root::LocalMachine})
        if (LONG rc = hive(real).read([&](const HiveData& d) { f(d, path); }); rc != ERROR_SUCCESS)
            return rc;
    return ERROR_SUCCESS;
}

// Adds name unless one equal but for case is there (the user's entry wins).
template <class T, class Name>
void add_unique(std::vector<T>& list, T item, Name name_of) {
    // Each insert scans the whole list, so merging n entries costs on the order of n² fold
    // comparisons.
    const std::string folded = detail::fold(name_of(item));
    for (const auto& have : list)
        if (detail::fold(name_of(have)) == folded) return;
    list.push_back(std::move(item));
}

}  // namespace

LONG RegEnumKey(const Key& key, DWORD index, std::string& name) {
    if (!key.valid()) return ERROR_INVALID_HANDLE;
    // The merged list is rebuilt on every call, so listing k subkeys reads each hive k+1 times,
    // the last call getting ERROR_NO_MORE_ITEMS. A write between calls can shift the indexes.
    std::vector<std::string> names;
    LONG rc = read_merged(key, [&](const HiveData& d, const std::string& path) {
        for (auto& n : d.children(path))
            add_unique(names, n, [](const std::string& s) { return s; });
    });
    if (rc != ERROR_SUCCESS) return rc;
    if (index >= names.size()) return ERROR_NO_MORE_ITEMS;
    name = names[index];
    return ERROR_SUCCESS;
}

LONG RegEnumValue(const Key& key, DWORD index, std::string& name, DWORD* type,
                  std::vector<std::uint8_t>* data) {
    if (!key.valid()) return ERROR_INVALID_HANDLE;
    std::vector<HiveValue> values;
    LONG rc = read_merged(key, [&](const HiveData& d, const std::string& path) {
        // A key missing from one hive contributes nothing. If it is missing from both, index 0
        // gives ERROR_NO_MORE_ITEMS rather than ERROR_FILE_NOT_FOUND.
        if (const HiveKey* k = d.find(path))
            for (const auto& v : k->values)
                add_unique(values, v, [](const HiveValue& x) { return x.name; });
    });
    if (rc != ERROR_SUCCESS) return rc;
    if (index >= values.size()) return ERROR_NO_MORE_ITEMS;
    name = values[index].name;
    if (type) *type = values[index].type;
    if (data) *data = values[index].data;
    return ERROR_SUCCESS;
}

LONG read_value(const Key& key, std::string_view name, Value& out) {
    HiveValue v;
    if (LONG rc = find_value(key, name, v); rc != ERROR_SUCCESS) return rc;
    out.type = v.type;
    // Moves the data out of the local copy that find_value filled.
    out.data = std::move(v.data);
    return ERROR_SUCCESS;
}

LONG write_string(const Key& key, std::string_view name, std::string_view text, DWORD type) {
    // The text is stored without a terminating NUL; its byte length is the value size.
    return RegSetValueEx(key, name, type, reinterpret_cast<const std::uint8_t*>(text.data()),
                         static_cast<DWORD>(text.size()));
}

LONG write_dword(const Key& key, std::string_view name, DWORD value) {
    std::uint8_t b[4];
    // memcpy stores the host byte order, which on little-endian hosts matches the REG_DWORD
    // layout.
    std::memcpy(b, &value, 4);
    return RegSetValueEx(key, name, REG_DWORD, b, 4);
}

std::string read_string(Root root, std::string_view key_path, std::string_view name) {
    Key key;
    // Every failure, from a missing key to a non-string type, collapses to an empty string, which
    // looks the same as an empty value.
    if (RegOpenKey(root, key_path, key) != ERROR_SUCCESS) return {};
    Value v;
    if (read_value(key, name, v) != ERROR_SUCCESS) return {};
    if (v.type != REG_SZ && v.type != REG_EXPAND_SZ) return {};
    std::string s(v.data.begin(), v.data.end());
    // Cuts at the first NUL; when there is none, find gives npos and substr keeps the whole text.
    return s.substr(0, s.find('\0'));
}

std::string error_text(LONG code) {
    switch (code) {
        case ERROR_SUCCESS:
            return "The operation completed successfully.";
        case ERROR_FILE_NOT_FOUND:
            return "The system cannot find the file specified.";
        case ERROR_ACCESS_DENIED:
            return "Access is denied.";
        case ERROR_INVALID_HANDLE:
            return "The handle is invalid.";
        case ERROR_OUTOFMEMORY:
            return "Not enough storage is available to complete this operation.";
        case ERROR_INVALID_PARAMETER:
            return "The parameter is incorrect.";
        case ERROR_BAD_PATHNAME:
            return "The specified path is invalid.";
        case ERROR_MORE_DATA:
            return "More data is available.";
        case ERROR_NO_MORE_ITEMS:
            return "No more data is available.";
        case ERROR_BADDB:
            return "The configuration registry database is corrupt.";
        case ERROR_CANTREAD:
            return "The configuration registry key could not be read.";
        case ERROR_CANTWRITE:
            return "The configuration registry key could not be written.";
        case ERROR_KEY_HAS_CHILDREN:
            return "Cannot create a symbolic link in a registry key that already has subkeys "
                   "or values.";
    }
    // Codes not listed get a generic message with the number; for example, 1 gives "Unknown error
    // 1.".
    return "Unknown error " + std::to_string(code) + ".";
}

}  // namespace platform::registry
