// The results page template, filled: any template text, counters and store name are
// taken without a crash, and a store name from mail never reaches the page as markup.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "addin/results/results_report.h"
#include "fuzz/support/fail.h"

// Input: five 32-bit counters, a chart flag byte, the store name up to a NUL byte, then
// the template text.
using fuzz_support::fail;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    trimly::CompressionResults r;
    std::int32_t* counters[] = {&r.InDeletedStationery, &r.InOriginal, &r.InCompressed,
                                &r.OutOriginal, &r.OutCompressed};
    constexpr std::size_t kHead = sizeof(counters) / sizeof(counters[0]) * 4 + 1;
    if (size < kHead) return 0;
    for (std::size_t i = 0; i < 5; ++i) std::memcpy(counters[i], data + i * 4, 4);
    const bool chart = data[20] & 1;
    const char* rest = reinterpret_cast<const char*>(data + kHead);
    const std::size_t rest_size = size - kHead;
    const void* nul = std::memchr(rest, '\0', rest_size);
    const std::size_t name_size =
        nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - rest) : rest_size;
    const std::string store_name(rest, name_size);
    const std::string text =
        nul ? std::string(rest + name_size + 1, rest_size - name_size - 1) : std::string();

    const std::string page = trimly::FillResultsTemplate(text, r, store_name, chart);
    const std::string raw_title = std::string(trimly::kReportTitle) + " for " + store_name;
    if (store_name.find('<') != std::string::npos && text.find(raw_title) == std::string::npos &&
        page.find(raw_title) != std::string::npos)
        fail("the store name reached the page unescaped:", store_name);
    return 0;
}
