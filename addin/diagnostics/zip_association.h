#pragma once
#include <string>

namespace trimly {

// Makes the viewer the handler of .zip files where .zip has no association at all; an
// existing association is never changed. Only when the hive's association was just
// written is the desktop asked too (a file manager reads only the desktop's), so a
// start with the association made asks nothing and writes nothing.
void RegisterZipAssociation();
// The desktop's part of it: the viewer's desktop entry becomes this user's default for
// zip archives when the desktop names no other program. Where the entry is not
// installed (a build tree) nothing is written and a log line says so.
void RegisterDesktopZipDefault();
// The viewer program the association starts.
std::string ViewerProgramPath();
// The name of the viewer's installed desktop entry ("trimview.desktop").
std::string ViewerDesktopEntry();

}  // namespace trimly
