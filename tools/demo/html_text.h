#pragma once
// HTML tables shown readably on a terminal: one line per row, cells in columns.
#include <string>
#include <string_view>

namespace demo {

// The rows of every table in `html` (tags dropped, entities decoded), each cell padded to
// its column's width and indented by `indent`; paragraphs after a table follow on lines
// of their own.
std::string table_text(std::string_view html, std::string_view indent = "  ");

}  // namespace demo
