#pragma once
// The locales the formatting tests pin. scripts/install-deps.sh installs them; where it
// has not run (or LOCPATH hides them), they are built once into the build folder and
// shared by every test process. A test never falls back to the machine's locale: without
// its locale it fails.
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>

#include "platform/base/format.h"
#include "tests/support/testing.h"

namespace testing_support {

inline std::shared_ptr<const platform::FormatLocale> pinned_locale(const std::string& name) {
    if (auto loc = platform::FormatLocale::named(name)) return loc;
    // The C library remembers a failed look-up per folder, so every pinned locale is
    // built before the first look-up in the new folder. Building one takes a second or
    // more and each test runs in a process of its own, so the folder is kept for the next.
    static const bool built = [] {
        namespace fs = std::filesystem;
        const fs::path shared = build_dir() / "test-locales";
        const char* names[] = {"en_US.UTF-8", "de_DE.UTF-8"};
        auto complete = [&](const fs::path& dir) {
            std::error_code ec;
            for (const char* n : names)
                if (!fs::exists(dir / n / "LC_CTYPE", ec)) return false;
            return true;
        };
        if (!complete(shared)) {
            // Built beside it and renamed into place, so no process sees half of it; when
            // another process was first, its folder serves.
            std::string tmpl = (build_dir() / "test-locales.XXXXXX").string();
            if (!::mkdtemp(tmpl.data())) return false;
            const fs::path building = tmpl;
            for (const char* n : names) {
                const std::string source = std::string(n).substr(0, std::string(n).find('.'));
                const std::string cmd = "localedef -i " + source + " -f UTF-8 " +
                                        shell_quote(building / n) + " >/dev/null 2>&1";
                if (std::system(cmd.c_str()) == -1) break;
            }
            std::error_code ec;
            if (complete(building)) fs::rename(building, shared, ec);
            fs::remove_all(building, ec);
        }
        ::setenv("LOCPATH", shared.c_str(), 1);
        return complete(shared);
    }();
    if (auto loc = built ? platform::FormatLocale::named(name) : nullptr) return loc;
    throw std::runtime_error(name +
                             " can neither be found nor built (localedef and the "
                             "locale sources: run scripts/install-deps.sh)");
}

}  // namespace testing_support
