/*
 * Builds a plain-text support report from the host application and the current user's registry
 * values. Each piece is read inside step, while its label line is appended outside, so the lines
 * keep a fixed order even when a piece stays empty. The version read from the host decides whether
 * the mail mode, editor and security helpers look under the 9.0 or the 10.0 Office key. Any other
 * version leaves those lines without a value.
 */
#include "addin/diagnostics/environment_report.h"

#include "addin/core/settings.h"
#include "platform/base/resume.h"
#include "platform/com/com.h"
#include "platform/mailapi/cdo.h"
#include "platform/system/system.h"

namespace trimly {

using platform::step;

namespace {

constexpr const char* kCrLf = "\r\n";

std::string os_text() {
    auto v = platform::system::get_version();
    std::string csd = v.csd_version;
    // Embedded NULs of the service-pack text are removed; when none is left, the line ends in a
    // space.
    std::erase(csd, '\0');
    return v.system_name + " " + std::to_string(v.major) + "." + std::to_string(v.minor) + "." +
           std::to_string(v.build) + " " + csd;
}

std::string office_key(const std::string& version, const std::string& sub) {
    return "Software\\Microsoft\\Office\\" + version + "\\Outlook" + sub;
}

std::string mail_mode(bool read, const std::string& version) {
    // rfind at position 0 is a prefix test: an unread version or one starting "10" gives "Not
    // Applicable", and one not starting "9" gives empty text.
    if (!read || version.rfind("10", 0) == 0) return "Not Applicable";
    if (version.rfind("9", 0) != 0) return {};
    Variant v = ReadSetting(HKEY_CURRENT_USER, office_key("9.0", "\\Setup"), "MailSupport");
    // An absent MailSupport counts as 0 and reads "Internet Only"; any value above 2 gives empty
    // text.
    switch (v.is_empty() ? 0 : v.as_long()) {
        case 0:
            return "Internet Only";
        case 1:
            return "Corporate/Workgroup";
        case 2:
            return "PIM Only";
        default:
            return {};
    }
}

// "9.0" or "10.0" for the two versions whose keys the report reads.
std::string key_version(const std::string& version) {
    // For example "10.0.2627" maps to "10.0", while "11.0" maps to empty, which makes editor and
    // security return empty.
    if (version.rfind("10", 0) == 0) return "10.0";
    if (version.rfind("9", 0) == 0) return "9.0";
    return {};
}

std::string editor(const std::string& kv) {
    if (kv.empty()) return {};
    Variant v =
        ReadSetting(HKEY_CURRENT_USER, office_key(kv, "\\Options\\Mail"), "EditorPreference");
    if (v.is_empty()) return {};
    // Only the six listed values are named; any other gives empty text.
    switch (v.as_long()) {
        case 0x10000:
            return "Outlook Editor - Plain Text";
        case 0x10001:
            return "WordMail Editor - Plain Text";
        case 0x20000:
            return "Outlook Editor - HTML";
        case 0x20001:
            return "WordMail Editor - HTML";
        case 0x30001:
            return "WordMail Editor - Microsoft Outlook Rich Text";
        case 0x30002:
            return "Outlook Editor - Microsoft Outlook Rich Text";
        default:
            return {};
    }
}

std::string security(const std::string& kv) {
    if (kv.empty()) return {};
    std::string text;
    step([&] {
        text =
            ReadSetting(HKEY_CURRENT_USER, office_key(kv, "\\Options\\General"), "AttachmentSafety")
                .as_text();
    });
    step([&] {
        Variant level = ReadSetting(HKEY_CURRENT_USER, office_key(kv, "\\Security"), "Level");
        switch (level.is_empty() ? 0 : level.as_long()) {
            case 1:
                text += " Low";
                break;
            case 2:
                text += " Medium";
                break;
            case 3:
                text += " High";
                break;
            default:
                break;
        }
    });
    step([&] {
        Variant trust =
            ReadSetting(HKEY_CURRENT_USER, office_key(kv, "\\Security"), "DontTrustInstalledFiles");
        // An absent value counts as 0 and adds " Trust", and values other than 0 and 1 add
        // nothing. So no safety text, Level 2 and no trust value give " Medium Trust".
        long t = trust.is_empty() ? 0 : trust.as_long();
        if (t == 0) text += " Trust";
        if (t == 1) text += " No Trust";
    });
    return text;
}

}  // namespace

std::string OutlookInfoReport(const std::shared_ptr<host::Application>& app) {
    if (!app) return "Outlook object not available";
    std::string report, version, language;
    step([&] { report += "Operating System: " + os_text() + kCrLf; });
    // read is the negation of step's result and gates mail_mode and key_version; version stays
    // empty when Version raises before the assignment.
    bool read = !step([&] { version = app->Version(); });
    report += "Outlook Version: " + version + kCrLf;
    step([&] {
        language = std::to_string(app->LanguageSettings()->LanguageID(host::msoLanguageIDUI));
    });
    report += "UI Language ID: " + language + kCrLf;
    step([&] {
        // A session of its own, dropped at the end; the add-in's shared one is not used.
        auto session = platform::com::create<host::cdo::Session>("MAPI.Session");
        // Logon and Version run in their own steps, so a failed logon still leaves the CDO line
        // appended.
        step([&] { session->Logon("", "", false, false); });
        std::string cdo;
        step([&] { cdo = session->Version(); });
        report += "CDO Version: " + cdo + kCrLf;
    });
    std::string mode, edit, secure;
    step([&] { mode = mail_mode(read, version); });
    std::string kv = read ? key_version(version) : std::string();
    step([&] { edit = editor(kv); });
    step([&] { secure = security(kv); });
    report += "Outlook Mode: " + mode + kCrLf;
    report += "Mail Format: " + edit + kCrLf;
    report += "Security(Attachment/Level/Trust): " + secure + kCrLf;
    report += std::string("Connected COM Add-ins:") + kCrLf;
    step([&] {
        auto addins = app->COMAddIns();
        // The collection is 1-based and Count is asked again on each pass; each item gets its own
        // step, and only connected add-ins are listed, by description.
        for (long i = 1; i <= addins->Count(); ++i) {
            step([&] {
                auto a = addins->Item(i);
                if (a->Connect()) report += a->Description() + kCrLf;
            });
        }
    });
    report += kCrLf;
    return report;
}

}  // namespace trimly
