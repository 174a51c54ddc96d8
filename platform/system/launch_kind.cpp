#include "platform/system/launch_kind.h"

#include <fcntl.h>
#include <gio/gio.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "platform/base/posix.h"

namespace platform::system {

namespace {

// Types a desktop runs, installs or passes to a runtime when it "opens" them (the
// AppImages and the ELF programs are kinds of application/x-executable).
constexpr const char* kRunTypes[] = {
    "application/x-desktop",
    "application/x-executable",
    "application/x-sharedlib",
    "application/x-ms-dos-executable",
    "application/x-msi",
    "application/x-java-archive",
    "application/x-java-jnlp-file",
    "application/vnd.flatpak.ref",
    "application/vnd.flatpak.repo",
    "application/vnd.flatpak",
    "application/x-ms-shortcut",
    "application/x-shar",
};

// The database's magic for ISO 9660 AppImages sits past 32 KiB.
constexpr size_t kSniffBytes = 40 * 1024;

struct GFree {
    void operator()(gchar* p) const { g_free(p); }
};
using GText = std::unique_ptr<gchar, GFree>;

bool is_a(const gchar* type, const char* super) {
    return g_content_type_is_a(type, super);
}

LaunchKind kind_of_type(const gchar* type) {
    if (!type) return LaunchKind::kDocument;
    // Interpreted text is a kind of both executable and plain text.
    if (is_a(type, "application/x-executable") && is_a(type, "text/plain"))
        return LaunchKind::kScript;
    if (std::any_of(std::begin(kRunTypes), std::end(kRunTypes),
                    [&](const char* t) { return is_a(type, t); }))
        return LaunchKind::kProgram;
    return LaunchKind::kDocument;
}

LaunchKind worse(LaunchKind a, LaunchKind b) {
    return static_cast<int>(a) > static_cast<int>(b) ? a : b;
}

}  // namespace

LaunchKind launch_kind(const std::string& path) {
    std::string head(kSniffBytes, '\0');
    size_t got = 0;
    posix::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd || posix::pread_all(fd.get(), head.data(), head.size(), 0, got) != 0)
        return LaunchKind::kProgram;  // what cannot be looked at is not handed on
    head.resize(got);
    const std::string name = std::filesystem::path(path).filename().string();
    const auto* data = reinterpret_cast<const guchar*>(head.data());
    // The name alone, the content alone and both together: the opener may go by any.
    GText by_name(g_content_type_guess(name.c_str(), nullptr, 0, nullptr));
    GText by_content(g_content_type_guess(nullptr, data, head.size(), nullptr));
    GText by_both(g_content_type_guess(name.c_str(), data, head.size(), nullptr));
    LaunchKind kind = worse(kind_of_type(by_name.get()),
                            worse(kind_of_type(by_content.get()), kind_of_type(by_both.get())));
    // A "#!" line makes any text a script to an opener that honours it.
    if (kind == LaunchKind::kDocument && head.starts_with("#!")) kind = LaunchKind::kScript;
    return kind;
}

}  // namespace platform::system
