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

// This platform's launchers, which desktops run when they are opened: guarded as Level 1
// attachments on every machine, beside what "Block" lists and without being written
// into it.
inline constexpr const char* kPlatformLevel1List = ".desktop";

// "Block" (written back with the fallback list when it is empty), merged with the
// platform's launchers as a machine list is merged.
std::string ReadLevel1List();

}  // namespace trimly
