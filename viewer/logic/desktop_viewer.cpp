#include "viewer/logic/desktop_viewer.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <memory>

namespace trimview {

namespace {

struct Unref {
    void operator()(GAppInfo* app) const { g_object_unref(app); }
};

// The program of an application that shows a file in a window of its own: one that
// needs a terminal shows nothing when started from the window.
std::string windowed_program(GAppInfo* app) {
    if (!app || g_desktop_app_info_get_boolean(G_DESKTOP_APP_INFO(app), "Terminal")) return {};
    const char* executable = g_app_info_get_executable(app);
    if (!executable || !*executable) return {};
    // The viewer is started as PROGRAM FILE: an entry whose command carries arguments of
    // its own (`flatpak run … ID %U`, `env VAR=… prog`) cannot be started that way.
    const char* command = g_app_info_get_commandline(app);
    int argc = 0;
    char** argv = nullptr;
    if (!command || !g_shell_parse_argv(command, &argc, &argv, nullptr)) return {};
    bool plain = true;
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] != '%') plain = false;
    g_strfreev(argv);
    if (!plain) return {};
    // Only a program that is there: a desktop entry may outlive its program.
    char* found = g_find_program_in_path(executable);
    if (!found) return {};
    std::string program = found;
    g_free(found);
    return program;
}

}  // namespace

std::string DesktopTextViewer() {
    // Owned here: the default application (a new reference), let go on return.
    std::unique_ptr<GAppInfo, Unref> app(g_app_info_get_default_for_type("text/plain", FALSE));
    if (app && G_IS_DESKTOP_APP_INFO(app.get())) {
        if (std::string program = windowed_program(app.get()); !program.empty()) return program;
    }
    // Else the first of the others that open plain text (a list of new references).
    GList* all = g_app_info_get_all_for_type("text/plain");
    std::string program;
    for (GList* l = all; l && program.empty(); l = l->next)
        if (G_IS_DESKTOP_APP_INFO(l->data)) program = windowed_program(G_APP_INFO(l->data));
    g_list_free_full(all, g_object_unref);
    return program;
}

}  // namespace trimview
