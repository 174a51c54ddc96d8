#pragma once
#include <string>

namespace trimly {

// Makes the viewer the handler of .zip files when .zip has no association at all; an
// existing association is never changed.
void RegisterZipAssociation();
// The viewer program the association starts.
std::string ViewerProgramPath();

}  // namespace trimly
