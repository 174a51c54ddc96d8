#pragma once
#include <string>

namespace trimly {

// Makes the viewer the handler of .zip files where .zip has no association at all; an
// existing association is never changed. The hive and the desktop's MIME database are
// each asked on their own: a file manager reads only the latter.
void RegisterZipAssociation();
// The desktop's part of it: the viewer's desktop entry becomes this user's default for
// zip archives when the MIME database names none. Without xdg-mime a log line says so.
void RegisterDesktopZipDefault();
// The viewer program the association starts.
std::string ViewerProgramPath();
// The name of the viewer's installed desktop entry ("trimview.desktop").
std::string ViewerDesktopEntry();

}  // namespace trimly
