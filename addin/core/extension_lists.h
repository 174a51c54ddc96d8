#pragma once
// The extension lists every subsystem sorts attachments by.
#include <string>

namespace trimly {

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
