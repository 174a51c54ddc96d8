#include "viewer/logic/desktop_viewer.h"

#include <gio/gio.h>

#include <memory>

namespace trimview {

namespace {

struct Unref {
    void operator()(GAppInfo* app) const { g_object_unref(app); }
};

}  // namespace

std::string DesktopTextViewer() {
    // Owned here: the default application's info (a new reference), let go on return.
    std::unique_ptr<GAppInfo, Unref> app(g_app_info_get_default_for_type("text/plain", FALSE));
    if (!app) return {};
    const char* executable = g_app_info_get_executable(app.get());
    if (!executable || !*executable) return {};
    // Only a program that is there: a desktop entry may outlive its program.
    char* found = g_find_program_in_path(executable);
    if (!found) return {};
    std::string program = found;
    g_free(found);
    return program;
}

}  // namespace trimview
