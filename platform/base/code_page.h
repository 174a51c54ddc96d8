#pragma once
// Text in the local code pages older programs wrote (zip entry names without the UTF-8
// flag): conversion to UTF-8 through the C library's iconv, and a guess of the code
// page from the bytes alone.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The code pages the guess chooses from, by their iconv names. kCodePageAuto lets the
// caller guess.
inline constexpr const char* kCodePageAuto = "";
inline constexpr const char* kCodePageUtf8 = "UTF-8";
inline constexpr const char* kCodePageCp437 = "CP437";
inline constexpr const char* kCodePageCp850 = "CP850";
inline constexpr const char* kCodePageCp866 = "CP866";
inline constexpr const char* kCodePageShiftJis = "SHIFT_JIS";
inline constexpr const char* kCodePageGbk = "GBK";

struct CodePageName {
    const char* code_page;  // iconv name
    const char* label;      // as a person reads it
};
// Every code page above, kCodePageAuto first.
const std::vector<CodePageName>& known_code_pages();

// The bytes in UTF-8; nothing when they are not valid in that code page (or iconv
// does not know it).
std::optional<std::string> to_utf8(std::string_view bytes, const std::string& code_page);

// Bytes that are valid UTF-8.
bool is_utf8(std::string_view bytes);

// The most likely code page of these texts together (names of one archive): UTF-8
// when every text is valid UTF-8, else the one whose reading looks most like words of
// one script. Plain ASCII gives CP437, the zip format's default.
std::string guess_code_page(const std::vector<std::string_view>& texts);

}  // namespace platform
