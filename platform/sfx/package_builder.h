#pragma once
// Writes a package: the stub program, the dialog texts, then the zip archive with its
// offsets moved (package_format.h has the layout).
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/sfx/sfx_factory.h"

namespace platform::sfx {

using DialogTexts = std::vector<std::pair<std::int32_t, std::string>>;

struct PackageRequest {
    FrontEnd front_end = FrontEnd::kWindows;
    std::string stub;
    std::string archive;
    std::string package;
    DialogTexts texts;
};

// A factory code: 0, or the archive is missing (28), not a zip that can be moved (11),
// empty (23); the stub is missing (26) or not of its kind (5, 7); the package cannot be
// written (30). The package appears whole, by a rename, or not at all.
std::int16_t build_package(const PackageRequest& request);

// The texts as the Windows stub reads them behind its image.
std::string windows_text_block(const DialogTexts& texts);
// The sh stub with its texts written in as shell variables (SFX_T<entry>); empty when
// the stub has no place for them.
std::string shell_stub_with_texts(std::string_view stub, const DialogTexts& texts);

}  // namespace platform::sfx
