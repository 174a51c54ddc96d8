// A hive file, parsed: either refused with its line, or written back as text that parses
// to the same hive and is written the same way again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/support/fail.h"
#include "platform/registry/hive.h"

namespace {

using platform::registry::detail::HiveData;
using platform::registry::detail::parse_hive;
using platform::registry::detail::serialize_hive;

constexpr std::string_view kRoot = "HKEY_CURRENT_USER";

}  // namespace

using fuzz_support::fail;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    HiveData first;
    std::string error;
    if (!parse_hive(text, kRoot, first, error)) {
        if (error.rfind("line ", 0) != 0) fail("an error without its line:", error);
        return 0;
    }
    const std::string written = serialize_hive(first, kRoot);
    HiveData again;
    if (!parse_hive(written, kRoot, again, error))
        fail("the written hive does not parse:", error + "\n" + written);
    const std::string rewritten = serialize_hive(again, kRoot);
    if (rewritten != written)
        fail("the hive reads differently once written:", written + "\n----\n" + rewritten);
    return 0;
}
