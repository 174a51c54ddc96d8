#pragma once
// The program the desktop opens plain text with, for entries nothing else opens.
#include <string>

namespace trimview {

// Asked of the desktop's MIME database in process (GIO): the executable of the default
// application for text/plain, when it names one that can be run; else empty.
std::string DesktopTextViewer();

}  // namespace trimview
