/*
 * Turns engine result codes into the viewer's texts through two fixed tables indexed by code, one
 * for unzip and one for zip. Both functions check the range before indexing, so a negative code or
 * one past a table's end becomes "Unknown error" with the number and never reads outside the
 * table.
 */
#include "viewer/logic/error_texts.h"

#include <array>

#include "platform/zip/zip_engine.h"

namespace trimview {

namespace {

// Built at compile time: every slot starts empty and only the codes with a text are filled, so a
// gap such as 10 gives an empty string rather than "Unknown error".
constexpr std::array<const char*, 51> kUnzipErrors = [] {
    std::array<const char*, 51> t{};
    for (auto& s : t) s = "";
    t[2] = "Unexpected end of zip file";
    t[3] = "Zip file structure invalid";
    t[4] = "Out of memory";
    t[5] = "Out of memory";
    t[9] = "File not found";
    t[11] = "No files to test, UNZIP_EXTRACT, etc.";
    t[25] = "Index out of bounds";
    t[28] = "Error creating output file";
    t[29] = "Error opening archive";
    t[39] = "Bad CRC";
    t[40] = "Application cancelled operation";
    t[41] = "File skipped, encrypted";
    t[42] = "File skipped, unknown compression method";
    t[44] = "Bad or missing decrypt code";
    t[45] = "Busy, can't enter now";
    t[46] = "Can't UNZIP_EXTRACT a Volume ID item";
    t[47] = "Command syntax error";
    t[48] = "Operation cancelled";
    t[49] = "Operation skipped";
    t[50] = "Disk full";
    return t;
}();

// Dense: entry N is the text of zip code N, so the order of the strings matters; code 0 has no
// text.
constexpr std::array<const char*, 22> kZipErrors = {
    "",
    "Busy, can't enter now",
    "Unexpected end of zip file",
    "Zip file structure invalid",
    "Out of memory",
    "Internal logic error",
    "Entry too big to split",
    "Invalid comment format",
    "Zip file invalid or insufficient memory",
    "Application cancelled operation",
    "Temporary file failure",
    "Input file read failure",
    "Nothing to do!",
    "Missing or empty zip file",
    "Output file write failure, possible disk full",
    "Could not create output file",
    "Invalid control parameters",
    "Could not complete operation",
    "File not found or no read permission",
    "Media Error",
    "Invalid Multi-Volume control parameters",
    "Improper usage of Multi-Volume Zip file",
};

}  // namespace

std::string ViewerUnzipError(std::int32_t code) {
    // Checked before the range test, so this code gets its own text whether or not it lies inside
    // the table.
    if (code == platform::zip::unzip_result::kUnsafeName)
        return "Item name would leave the extract-to folder, not extracted";
    if (code < 0 || code >= static_cast<std::int32_t>(kUnzipErrors.size()))
        return "Unknown error " + std::to_string(code);
    return kUnzipErrors[static_cast<size_t>(code)];
}

std::string ViewerZipError(std::int32_t code) {
    // For example, 21 gives the last text and 22 gives "Unknown error 22".
    if (code < 0 || code >= static_cast<std::int32_t>(kZipErrors.size()))
        return "Unknown error " + std::to_string(code);
    return kZipErrors[static_cast<size_t>(code)];
}

}  // namespace trimview
