/*
 * Maps the self-extractor factory's numeric result codes to fixed texts and records a code's text
 * in the logs. FactoryErrorText indexes the text table by code minus one. FactoryErrorLogText puts
 * the add-in version and the procedure name in front of that text through ErrorLine.
 * LogFactoryError writes the result to the system log on Windows NT and also, as a time-stamped
 * line, to the error log file.
 */
#include "addin/compression/factory_errors.h"

#include <array>
#include <string_view>

#include "addin/core/error_line.h"
#include "addin/core/error_log.h"
#include "addin/core/version.h"
#include "platform/base/format.h"
#include "platform/system/system_log.h"

namespace trimly {

namespace {

// Codes 1 to 41, in order.
constexpr std::array<std::string_view, 41> kFactoryErrorTexts = {
    "Not enough memory for operation",
    "Could not open script file",
    "Could not read from script file after it was opened",
    "Could not write to script file after it was opened",
    "The Executable Format of a file is not 32-bit",
    "The Executable format of a file was not 16-bit",
    "Could not find appropriate CODE or DATA sections in Exe file",
    "General undefined error",
    "Exe is already signed",
    "Error while adding signature",
    "Error when adjusting ZIP offsets while attaching it to FE",
    "Requested Package type Unsupported or Unknown",
    "Requested Extract-to interface",
    "One or more of the file paths is invalid",
    "No Exe File was given for Signing",
    "No Description was given for Signing",
    "No URL was given for signing",
    "No Certificate file was given for signing",
    "No Private Key file was given for signing",
    "No Time Stamp Service was given for signing",
    "SignCode.exe returned an error while signing file",
    "The signed EXE could not be verified",
    "There are no items to include with the package",
    "The script file could not be used",
    "The script file is missing its encryption key",
    "Front end module sfxfe16, sfxfe32 missing",
    "Back end module sfxbe161, sfxbe162, sfxbe321, sfxbe322 missing",
    "One or more of the embedded files could not be found",
    "Missing the script file",
    "Couldn\u2019t create a temporary zip file",
    "Path For Each values invalid",
    "Reg Values invalid",
    "Couldn\u2019t add the special marker to self extractor",
    "No version information was found for the specified file",
    "Problem creating the split-volume set",
    "One or more of the <RMXX> shorthands are out of sequence",
    "ADFACTRY is too busy to handle a request",
    "ADFACTRY tried to uncache a script file that is not currently cached",
    "The icon file can not be opened or there are no icon resources in the specified file",
    "The icon specified does not fit the required icon format",
    "The user pushed a CANCEL button on a dialog presented by the ADFACTORY",
};

// The system log knows the add-in under this name.
constexpr std::string_view kEventSource = "Trimly";

}  // namespace

std::string FactoryErrorText(std::int32_t code) {
    // This range check comes before indexing. Zero, negative codes and codes above the table's 41
    // entries all give an empty string instead of reading outside the array.
    if (code < 1 || code > static_cast<std::int32_t>(kFactoryErrorTexts.size())) return {};
    // Code 1 reads entry 0 ("Not enough memory for operation"), and code 41 reads entry 40, the
    // last one.
    return std::string(kFactoryErrorTexts[static_cast<size_t>(code - 1)]);
}

std::string FactoryErrorLogText(std::int32_t code) {
    // A code the table does not define still produces a line: ErrorLine then gets an empty text
    // for it.
    return "Trimly Version " + VersionText() +
           " Procedure: " + ErrorLine("CreateTrimlyPackage", code, FactoryErrorText(code));
}

void LogFactoryError(std::int32_t code) {
    // Code 0 writes nothing to either log.
    if (code == 0) return;
    try {
        // The text is built once, so the system log and the file log get the same words.
        std::string text = FactoryErrorLogText(code);
        if (IsWindowsNT())
            platform::system::write_system_log(kEventSource, platform::system::kLogInformation,
                                               text);
        // The file line is written whether or not there is a system log. An exception thrown
        // earlier in the try block skips this line as well, because both writes share that one
        // try.
        AppendToErrorLog(platform::format_general_date(platform::now_local()) + " " + text +
                         "\r\n");
    } catch (const std::exception&) {
        // Out of memory while logging: the entry is lost, the package goes on.
    }
}

}  // namespace trimly
