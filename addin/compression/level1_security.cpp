/*
 * Builds the list of blocked (Level 1) attachment extensions, warns about them, and posts a notice
 * to the Inbox. AdjustLevel1List first merges an administrator's settings item from a public
 * folder when intAdminSettings is 1 or 2: AddLevel1 entries are appended and RemoveLevel1 entries
 * are stripped. It then strips the user's own Level1Remove entries when customization is allowed.
 * ShowLevel1Warning lists an item's blocked attachments. It lets the person silence further
 * warnings by stamping a marker into one of two item fields. Host calls run inside step, whose
 * bool result shows whether the piece went through.
 */
#include "addin/compression/level1_security.h"

#include <vector>

#include "addin/compression/file_names.h"
#include "addin/core/setting_names.h"
#include "addin/core/settings.h"
#include "platform/base/html_escape.h"
#include "platform/base/resume.h"
#include "platform/base/text.h"
#include "platform/system/system.h"

namespace trimly {

using platform::step;
namespace sys = platform::system;

namespace {

constexpr const char* kCrLf = "\r\n";
constexpr const char* kWarningTitle = "Trimly Attachment Warning";
constexpr const char* kNoticeSender = "Tern Hill Trimly";
// Message-box style bits beyond the buttons and icons.
constexpr int vbDefaultButton2 = 256;
constexpr int vbSystemModal = 4096;

// Example: "bat; ;cmd " gives {"bat", "cmd"}. Pieces are trimmed and empty ones dropped. The loop
// runs while start <= size, so the last piece after the final ';' is read.
std::vector<std::string> tokens_of(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(';', start);
        if (end == std::string::npos) end = text.size();
        std::string t = std::string(platform::trim(text.substr(start, end - start)));
        if (!t.empty()) out.push_back(t);
        start = end + 1;
    }
    return out;
}

// The search moves on past the inserted text, so a replacement that contains `what` is not scanned
// again. An empty `what` returns the text unchanged instead of looping.
std::string replace_all(std::string text, const std::string& what, const std::string& with) {
    if (what.empty()) return text;
    for (size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

// The public folder of the administrator's settings, from the top folders down.
std::shared_ptr<host::Folder> security_folder(ModuleState& state) {
    // Only 1 picks the first folder name; every other value picks the second. The caller passes
    // only 1 or 2.
    const char* name = state.intAdminSettings == 1 ? kSecurityFolder1 : kSecurityFolder2;
    auto tops = state.objApp->GetNamespace("MAPI")->Folders();
    // Host collections count from 1. The first top folder whose "All Public Folders" holds the
    // named folder wins. Top folders without it fail inside step and are skipped.
    for (long i = 1; i <= tops->Count(); ++i) {
        std::shared_ptr<host::Folder> all;
        step([&] { all = tops->Item(i)->Folders()->Item("All Public Folders"); });
        if (!all) continue;
        std::shared_ptr<host::Folder> found;
        step([&] { found = all->Folders()->Item(name); });
        if (found) return found;
    }
    return nullptr;
}

// Shows the warning and records "NoWarn" in the field when the person answers No.
void ask_and_mark(ModuleState& state, host::Item& item, const std::string& text,
                  void (host::Item::*set_field)(const std::string&)) {
    // The second button, No, is the default, so pressing Enter keeps the warnings on.
    int answer = MessageBox(state).show(
        text + kCrLf + kCrLf + "Continue to warn for this item?",
        sys::vbYesNo | sys::vbExclamation | vbDefaultButton2 | vbSystemModal, kWarningTitle);
    if (answer != sys::vbNo) return;
    step([&] { (item.*set_field)(kNoWarn); });
    // The flag brackets just the marker's save. Because the save runs inside step, the flag is
    // cleared afterwards whether the save went through or not.
    state.blnSavingMarker = true;
    step([&] { item.Save(); });
    state.blnSavingMarker = false;
}

}  // namespace

// Example: for ".exe:.bat:.cmd" with tokens "bat;cmd", ".bat:" is found at 5 and cut, giving
// ".exe:.cmd". ".cmd:" is not found, but the list ends in ".cmd": cut = 9 − 3 − 1 = 5, and list[4]
// is ':', so cut becomes 4 and the result is ".exe".
std::string RemoveLevel1Entries(std::string list, const std::string& tokens) {
    for (const std::string& token : tokens_of(tokens)) {
        const std::string entry = "." + token + ":";
        // The match ignores case. Only the first occurrence of each entry is removed.
        size_t at = platform::to_lower(list).find(platform::to_lower(entry));
        if (at != std::string::npos) {
            list = list.substr(0, at) + list.substr(at + entry.size());
        } else if (list.ends_with("." + token)) {
            size_t cut = list.size() - token.size() - 1;
            // The cut > 0 guard covers a list that is just this entry: ".cmd" then becomes "".
            if (cut > 0 && list[cut - 1] == ':') --cut;
            list = list.substr(0, cut);
        }
    }
    return list;
}

std::string LoadSecuritySettings(ModuleState& state, const std::shared_ptr<host::Folder>& folder,
                                 std::string list) {
    std::shared_ptr<host::Item> settings;
    step([&] { settings = folder->Items()->Find("[Subject]='Default Security Settings'"); });
    // Without a settings item with that subject, the list comes back unchanged.
    if (!settings) return list;
    std::string add, remove;
    step([&] {
        auto props = settings->UserProperties();
        step([&] { add = props->Item("AddLevel1")->Value().as_text(); });
        step([&] { remove = props->Item("RemoveLevel1")->Value().as_text(); });
        step([&] {
            // This setting can only turn blnAllowUserAttach on; it never turns it off.
            if (props->Item("AllowUserAttachSetting")->Value().as_bool())
                state.blnAllowUserAttach = true;
        });
    });
    if (!add.empty()) {
        list += ":";
        for (const std::string& token : tokens_of(add)) list += "." + token + ":";
        // Example: ".exe" with AddLevel1 "a; b" becomes ".exe:.a:.b:", and pop_back drops the last
        // colon, giving ".exe:.a:.b".
        list.pop_back();
    }
    // Removal comes after addition, so an extension that is both added and removed ends up
    // removed.
    if (!remove.empty()) list = RemoveLevel1Entries(list, remove);
    return list;
}

void AdjustLevel1List(ModuleState& state, std::string& level1_list) {
    if (state.intAdminSettings == 1 || state.intAdminSettings == 2) {
        std::shared_ptr<host::Folder> folder;
        step([&] { folder = security_folder(state); });
        if (folder)
            level1_list = LoadSecuritySettings(state, folder, level1_list);
        else
            state.intAdminSettings = 0;
    }
    // User removals apply only when customization is not disabled and the user is allowed to
    // change attachment settings.
    if (state.blnNoCustomization || !state.blnAllowUserAttach) return;
    std::string user =
        ReadSetting(HKEY_CURRENT_USER, "Software\\Microsoft\\Office\\10.0\\Outlook\\Security",
                    "Level1Remove")
            .as_text();
    if (!user.empty()) level1_list = RemoveLevel1Entries(level1_list, user);
}

void ShowLevel1Warning(ModuleState& state, const std::shared_ptr<host::Item>& item_ptr) {
    if (!item_ptr || state.blnOutlookSecurity) return;
    host::Item& item = *item_ptr;
    // 1
    std::string billing, mileage;
    long count = 0;
    bool warn = false;
    step([&] { billing = item.BillingInformation(); });
    step([&] { mileage = item.Mileage(); });
    // A marker in either field silences warnings for this item.
    if (billing == kNoWarn || mileage == kNoWarn) return;
    std::shared_ptr<host::Attachments> attachments;
    step([&] {
        attachments = item.Attachments();
        count = attachments->Count();
    });
    // The count also stays 0 when reading the attachments failed, so the function returns here.
    if (count == 0) return;
    step([&] { warn = ReadUserSetting(setting::kWarn).as_bool(); });
    // Warnings are off when the setting is false or when reading it failed.
    if (!warn) return;
    // 2
    std::string block;
    step([&] { block = ReadLevel1List(); });
    // 3
    std::string subject;
    step([&] { subject = item.Subject(); });
    std::string text = std::string("Potentially harmful (Level 1) attachments detected in:") +
                       kCrLf + subject + kCrLf + "File Name(s):" + kCrLf;
    // 4
    std::string names;
    for (long i = 1; i <= count; ++i) {
        step([&] {
            auto a = attachments->Item(i);
            int type = a->Type();
            if (type == host::olByValue) {
                std::string name = a->FileName();
                // By-value attachments are checked against the block list. Reference and OLE
                // attachments are always listed, whatever their names.
                if (ExtensionListed(name, block)) names += name + "; ";
            } else if (type == host::olByReference || type == host::olOLE) {
                names += a->DisplayName() + "; ";
            }
        });
    }
    // 5
    if (names.empty()) return;
    // This drops the trailing "; " after the last name.
    text += names.substr(0, names.size() - 2);
    // 6 to 8
    if (billing.empty()) {
        ask_and_mark(state, item, text, &host::Item::set_BillingInformation);
    } else if (mileage.empty()) {
        ask_and_mark(state, item, text, &host::Item::set_Mileage);
    } else {
        MessageBox(state).show(text, sys::vbOKCancel | sys::vbExclamation | vbSystemModal,
                               kWarningTitle);
    }
}

void ShowSecurityNotice(ModuleState& state, const std::string& notice, const std::string& subject,
                        bool word_editor) {
    auto ns = state.objApp->GetNamespace("MAPI");
    auto inbox = ns->GetDefaultFolder(host::olFolderInbox);
    // 1
    auto item = inbox->Items()->Add("IPM.Note");
    // 2
    step([&] {
        item->set_Subject(subject.empty() ? std::string("Trimly Attachment Security")
                                          : "Trimly Attachment Security - " + subject);
    });
    // 3
    if (!state.blnOutlookSecurity) step([&] { item->set_SentOnBehalfOfName(kNoticeSender); });
    // 4
    std::string mailbox, sent;
    bool link = false;
    step([&] {
        // A link is made only when there is a subject and the host's version passes this
        // starts_with test. Otherwise mailbox and sent stay empty.
        if (subject.empty() || !state.objApp->Version().starts_with("9")) return;
        mailbox = inbox->Parent()->Name();
        sent = ns->GetDefaultFolder(host::olFolderSentMail)->Name();
        link = true;
    });
    const std::string target = "outlook://" + mailbox + "/" + sent + "/~" + subject;
    // 5
    step([&] {
        if (word_editor) {
            // The notice is escaped first and its line breaks then become <BR>. The escaped
            // subject is searched for in the escaped text, so every place the subject appears
            // turns into the link.
            std::string html = replace_all(platform::html_escape(notice), "\r\n", "<BR>");
            if (link) {
                const std::string shown = platform::html_escape(subject);
                html = replace_all(
                    html, shown,
                    "<A HREF ='" + platform::html_escape(target) + "'>" + shown + "</A>");
            }
            item->set_HTMLBody("<FONT FACE='Arial' SIZE='2'>" + html + "</FONT>");
        } else {
            // In a plain body, the link goes on its own first line, in angle brackets.
            item->set_Body(link ? "<" + target + ">" + kCrLf + notice : notice);
        }
    });
    // 6
    step([&] { item->Save(); });
    // The object it started from goes only once the notice stands in the Inbox.
    if (!step([&] { item->Move(inbox); })) step([&] { item->Delete(); });
}

}  // namespace trimly
