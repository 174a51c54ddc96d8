#pragma once
// File names and extension lists: the vocabulary by which attachments are sorted.
#include <functional>
#include <string>
#include <string_view>

namespace trimly {

// The user's private work root, with its trailing '/'; the work folder is
// TempFolderPath() + "Ziptemp/". Empty when no safe folder can be had.
std::string TempFolderPath();

// The text before the last "."; the whole name when it has no dot.
std::string NameWithoutExtension(std::string_view file_name);
// The text after the last "." (without the dot); the whole name when it has no dot.
std::string ExtensionOf(std::string_view file_name);
// True when "." + the lower-cased extension occurs anywhere in the list. A plain
// substring test: x.c matches ".chm", and the list is expected in lower case.
bool ExtensionListed(std::string_view file_name, std::string_view extension_list);

// Whether an attachment of an HTML item is a picture of its stationery. The body is
// read only when the answer depends on it (a .bmp).
bool IsStationeryImage(std::string_view attachment_file_name, bool item_is_html,
                       const std::function<std::string()>& html_body);

// Built-in extension lists, each used as it stands.
inline constexpr const char* kStartupLevel1List =
    ".ade:.adp:.asx:.bas:.bat:.chm:.cmd:.com:.cpl:.crt:.exe:.hlp:.hta:.inf:.ins:.isp:.js:.jse:"
    ".lnk:.mda:.mdb:.mde:.mdz:.msc:.msi:.msp:.mst:.pcd:.pif:.prf:.reg:.scf:.scr:.sct:.shb:.shs:"
    ".url:.vb:.vbe:.vbs:.wsc:.wsf:.wsh";
inline constexpr const char* kFallbackLevel1List =
    ".ade:.adp:.bas:.bat:.chm:.cmd:.com:.cpl:.crt:.exe:.hlp:.hla:.inf:.ins:.isp:.js:.jse:.lnk:"
    ".mdb:.mde:.msc:.msi:.msp:.mst:.pcd:.pif:.reg:.scr:.sct:.shs:.url:.vb:.vbe:.vbs:.wsc:.wsf:"
    ".wsh";
// Default of "Exclude" and "ExcludeCompress".
inline constexpr const char* kDefaultExcludeList = ".zip:.exe:.cab:.vcf:.vcs:.ics:.xnk:.url";

// "Block", written back with the fallback list when it is empty.
std::string ReadLevel1List();

}  // namespace trimly
