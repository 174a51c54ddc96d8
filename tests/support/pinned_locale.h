#pragma once
// The locales the formatting tests pin. scripts/install-deps.sh installs them; where it
// has not run (or LOCPATH hides them), they are built into a private folder for this test
// process. A test never falls back to the machine's locale: without its locale it fails.
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/base/format.h"
#include "tests/support/testing.h"

namespace testing_support {

inline std::shared_ptr<const platform::FormatLocale> pinned_locale(const std::string& name) {
    if (auto loc = platform::FormatLocale::named(name)) return loc;
    // The C library remembers a failed look-up per folder, so every pinned locale is
    // built before the first look-up in the new folder, and only once.
    static const bool built = [] {
        static TempDir dir;
        for (const char* n : {"en_US.UTF-8", "de_DE.UTF-8"}) {
            const std::string source = std::string(n).substr(0, std::string(n).find('.'));
            const std::string cmd =
                "localedef -i " + source + " -f UTF-8 '" + (dir / n).string() + "' >/dev/null 2>&1";
            if (std::system(cmd.c_str()) == -1) return false;
        }
        ::setenv("LOCPATH", dir.path().c_str(), 1);
        return true;
    }();
    if (auto loc = built ? platform::FormatLocale::named(name) : nullptr) return loc;
    throw std::runtime_error(name +
                             " can neither be found nor built (localedef and the "
                             "locale sources: run scripts/install-deps.sh)");
}

}  // namespace testing_support
