/*
 * Splits file names into base and extension, and tests an extension against an extension list by
 * plain substring search. It also decides whether an attachment of an HTML item is a stationery
 * picture. A fixed set of image extensions passes outright. A .bmp passes only when the HTML body
 * refers to it through a src= attribute that ends in the name followed by a quote. One fixed .bmp
 * name passes in any case.
 */
#include "addin/compression/file_names.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "addin/core/settings.h"
#include "platform/base/text.h"
#include "platform/system/system.h"

namespace trimly {
namespace {

// The last "src=" at or before the first occurrence of name + '"'; the fragment up
// to and including that quote is a reference when it is of reasonable length.
bool referenced_in(std::string_view file_name, const std::string& body) {
    std::string lbody = platform::to_lower(body);
    std::string lname = platform::to_lower(file_name);
    // This is a quick exit: a name that is empty, or that never appears in the body, cannot be
    // referenced.
    if (lname.empty() || lbody.find(lname) == std::string::npos) return false;
    // Only a name directly followed by a closing double quote counts. Example: in `src="a.bmp"`,
    // src= is at 0 and the name is at 5.
    size_t at = lbody.find(lname + "\"");
    if (at == std::string::npos) return false;
    // The nearest src= at or before the name is taken, so an earlier attribute cannot stand in for
    // a closer one.
    size_t src = body.rfind("src=", at);
    if (src == std::string::npos) return false;
    // The length runs from src= up to and including the quote. For the example above it is 5 + 5 +
    // 1 − 0 = 11, which is within 254.
    size_t length = at + lname.size() + 1 - src;
    return length >= 1 && length <= 254;
}

}  // namespace

std::string NameWithoutExtension(std::string_view file_name) {
    size_t dot = file_name.rfind('.');
    // For "a.tar.gz" only ".gz" is cut off, giving "a.tar".
    return std::string(dot == std::string_view::npos ? file_name : file_name.substr(0, dot));
}

std::string ExtensionOf(std::string_view file_name) {
    size_t dot = file_name.rfind('.');
    return std::string(dot == std::string_view::npos ? file_name : file_name.substr(dot + 1));
}

bool ExtensionListed(std::string_view file_name, std::string_view extension_list) {
    // For "Report.DOC" the search is for ".doc".
    return extension_list.find("." + platform::to_lower(ExtensionOf(file_name))) !=
           std::string_view::npos;
}

bool IsStationeryImage(std::string_view attachment_file_name, bool item_is_html,
                       const std::function<std::string()>& html_body) {
    if (!item_is_html) return false;
    static constexpr std::array<std::string_view, 8> kPictures = {"gif", "jpg", "png", "wmz",
                                                                  "emz", "wmf", "art", "xbm"};
    // The extension is lower-cased, so "PIC.GIF" matches "gif".
    std::string e = platform::to_lower(ExtensionOf(attachment_file_name));
    if (std::find(kPictures.begin(), kPictures.end(), e) != kPictures.end()) return true;
    if (e == "bmp" && html_body && referenced_in(attachment_file_name, html_body())) return true;
    // A .bmp with no reference in the body, and every other extension, ends up at this exact-name
    // test.
    return platform::to_lower(attachment_file_name) == "outlook.bmp";
}

}  // namespace trimly
