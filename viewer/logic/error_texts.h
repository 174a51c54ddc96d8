#pragma once
// The engine's result codes in words, as the viewer shows them after "ZIP error: " and
// "UNZIP error: ".
#include <cstdint>
#include <string>

namespace trimview {

// Unzip codes 0 to 50 (and the codes beyond the original ones); empty for codes
// without a text.
std::string ViewerUnzipError(std::int32_t code);
// Zip codes 0 to 21.
std::string ViewerZipError(std::int32_t code);

}  // namespace trimview
