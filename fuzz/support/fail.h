#pragma once
// How a fuzz target reports a broken property: what broke and the input that shows it,
// then an abort, which the fuzzer keeps as a finding.
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz_support {

[[noreturn]] inline void fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "%s\n%s\n", what, detail.c_str());
    std::abort();
}

}  // namespace fuzz_support
