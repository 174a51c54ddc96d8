#pragma once
// The settings store: every persistent setting is a registry value under the add-in
// key; HKEY_CURRENT_USER holds the user's, HKEY_LOCAL_MACHINE the administrator's.
#include <string>
#include <string_view>

#include "platform/base/variant.h"
#include "platform/registry/registry.h"

namespace trimly {

using platform::Variant;
using platform::registry::DWORD;
using platform::registry::HKEY_CLASSES_ROOT;
using platform::registry::HKEY_CURRENT_USER;
using platform::registry::HKEY_LOCAL_MACHINE;
using platform::registry::REG_DWORD;
using platform::registry::REG_EXPAND_SZ;
using platform::registry::REG_SZ;
using platform::registry::Root;

// The add-in's identity as the host and the registry know it.
inline constexpr const char* kProgId = "TernHillTrimly.Connect";
inline constexpr const char* kClsid = "{7E1F3A52-2C4B-4D8E-9A61-3B5C0D2E7F10}";

inline constexpr const char* kAddinKey =
    "Software\\Microsoft\\Office\\Outlook\\Addins\\TernHillTrimly.Connect";

// Empty (absent, unreadable, other type), a text (REG_SZ, REG_EXPAND_SZ) or a
// 32-bit integer (REG_DWORD). One trailing NUL of a text is dropped. Never throws.
Variant ReadSetting(Root root, std::string_view key_path, std::string_view value_name);

// True when the value was handed to the registry; false for an empty key path or a
// value that does not convert to the type. A leading backslash of the path is dropped.
bool WriteSetting(Root root, std::string_view key_path, std::string_view value_name,
                  const Variant& value, DWORD type);

// 0, the registry's code when the value is missing, or -1 for an unsupported type.
long RegReadRaw(const platform::registry::Key& key, std::string_view value_name, Variant& value);
// The registry's result code; 0 without writing for an unsupported type. Raises
// HostError when the value does not convert.
long RegWriteRaw(const platform::registry::Key& key, std::string_view value_name, DWORD type,
                 const Variant& value);

// Shorthands for the add-in key.
inline Variant ReadUserSetting(std::string_view name) {
    return ReadSetting(HKEY_CURRENT_USER, kAddinKey, name);
}
inline Variant ReadMachineSetting(std::string_view name) {
    return ReadSetting(HKEY_LOCAL_MACHINE, kAddinKey, name);
}
inline bool WriteUserSetting(std::string_view name, const Variant& value, DWORD type) {
    return WriteSetting(HKEY_CURRENT_USER, kAddinKey, name, value, type);
}

// `list` with each ":"-separated entry of `additions` that it lacks appended
// (case-insensitive substring test); an empty list takes the additions whole.
std::string MergedList(std::string list, std::string_view additions);

// Appends to the user's list N each entry of the machine list that it lacks
// (case-insensitive substring test); an empty user list takes the machine list whole.
void MergeList(const std::string& machine_list, std::string_view user_value_name);

}  // namespace trimly
