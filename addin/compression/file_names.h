#pragma once
// File names and extension lists: the vocabulary by which attachments are sorted.
#include <functional>
#include <string>
#include <string_view>

#include "addin/core/extension_lists.h"
#include "addin/core/install_paths.h"

namespace trimly {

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

}  // namespace trimly
