// A self-extractor script file, parsed: either refused, or written back as text that
// parses to the same entries and is written the same way again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/support/fail.h"
#include "platform/sfx/script_file.h"

using fuzz_support::fail;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto first = platform::sfx::Script::parse(text);
    if (!first) return 0;
    const std::string written = first->serialize();
    const auto again = platform::sfx::Script::parse(written);
    if (!again) fail("the written script does not parse:", written);
    const auto& a = first->entries();
    const auto& b = again->entries();
    if (a.size() != b.size()) fail("entries came or went:", written);
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].number != b[i].number || a[i].is_text != b[i].is_text ||
            a[i].value != b[i].value || a[i].text != b[i].text)
            fail("an entry reads differently once written:", written);
    if (again->serialize() != written) fail("the script is written differently again:", written);
    return 0;
}
