#pragma once
// Level 1 attachment security: the administrator's list changes, the warning when an
// item holding such attachments opens, and the notice after they were removed.
#include <memory>
#include <string>

#include "addin/core/module_state.h"
#include "platform/mailapi/outlook.h"

namespace trimly {

// The public folder of the administrator's settings item, by intAdminSettings.
inline constexpr const char* kSecurityFolder1 = "Outlook Security Settings";
inline constexpr const char* kSecurityFolder2 = "Outlook 10 Security Settings";
inline constexpr const char* kNoWarn = "NoWarn";

// The list with the settings item's additions and removals; sets blnAllowUserAttach.
std::string LoadSecuritySettings(ModuleState& state, const std::shared_ptr<host::Folder>& folder,
                                 std::string list);

// Removes each ";"-separated extension (without dot) from a Level 1 list.
std::string RemoveLevel1Entries(std::string list, const std::string& tokens);

// A message in the Inbox telling what was removed from an item. Text from mail that
// goes into HTML is escaped.
void ShowSecurityNotice(ModuleState& state, const std::string& notice, const std::string& subject,
                        bool word_editor);

// The administrator's and the user's changes to the Level 1 list.
void AdjustLevel1List(ModuleState& state, std::string& level1_list);
void ShowLevel1Warning(ModuleState& state, const std::shared_ptr<host::Item>& item);

}  // namespace trimly
