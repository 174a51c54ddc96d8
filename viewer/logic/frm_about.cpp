/*
 * Provides the About dialog and the search for a system information program. The constructor lays
 * out every control in pixels and wires the clicks, and load then fills the caption and the
 * version from the build's version numbers. The link opens the vendor page through the shell port,
 * and System Info runs whatever SystemInfoProgram finds, showing a message when nothing could be
 * started.
 */
#include "viewer/logic/frm_about.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/base/resume.h"
#include "platform/registry/registry.h"
#include "viewer/logic/frm_zip_shell.h"
#include "viewer/logic/viewer_settings.h"

namespace trimview {

using platform::forms::Kind;
using platform::forms::kTwipsPerPixel;
using platform::forms::place_pixels;
using namespace platform::registry;
namespace sys = platform::system;

namespace {

// A directory can pass the X_OK test because it is searchable, so it is excluded.
bool executable(const std::string& path) {
    return !path.empty() && ::access(path.c_str(), X_OK) == 0 &&
           !std::filesystem::is_directory(path);
}

std::string find_on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    if (!path) return {};
    // PATH is split at ':' and tried in order, with empty parts skipped, so "/usr/bin::/bin" tries
    // /usr/bin and then /bin; the first executable match wins.
    std::string_view rest = path;
    while (!rest.empty()) {
        const size_t colon = rest.find(':');
        const std::string dir(rest.substr(0, colon));
        if (!dir.empty() && executable(dir + "/" + program)) return dir + "/" + program;
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return {};
}

}  // namespace

std::string SystemInfoProgram() {
    // GetKeyValue: a program the machine's registry names.
    std::string path =
        ReadText(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Shared Tools\\MSINFO", "PATH");
    // A registry value naming the program directly is preferred; next comes a folder value with a
    // fixed file name, then the desktop programs on PATH in the listed order.
    if (executable(path)) return path;
    std::string folder =
        ReadText(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Shared Tools Location", "MSINFO");
    if (!folder.empty() && executable(folder + "/MSINFO32.EXE")) return folder + "/MSINFO32.EXE";
    // The desktop's own system information programs.
    for (const char* p : {"hardinfo", "kinfocenter", "gnome-system-monitor", "hardinfo2"})
        if (std::string found = find_on_path(p); !found.empty()) return found;
    return {};
}

frmAbout::frmAbout(const ViewerPorts& ports) : Form("frmAbout", "About"), ports_(ports) {
    border = platform::forms::BorderStyle::FixedDialog;
    start_position = platform::forms::StartPosition::CenterScreen;
    show_in_taskbar = false;
    // Sizes are held in twips and converted from pixels.
    width = 440 * kTwipsPerPixel;
    height = (300 + 30) * kTwipsPerPixel;
    auto& icon = add("picIcon", Kind::Picture);
    icon.text = "application-zip";
    place_pixels(icon, 12, 12, 48, 48);
    place_pixels(add("lblTitle", Kind::Label, "Trimly Viewer"), 72, 12, 350, 24);
    place_pixels(add("lblVersionCaption", Kind::Label, "Version:"), 72, 40, 60, 22);
    place_pixels(add("lblVersion", Kind::Label), 136, 40, 200, 22);
    place_pixels(add("lblRights", Kind::Label, "Copyright (C) Tern Hill. All rights reserved."), 72,
                 66, 350, 22);
    place_pixels(add("lblCompany", Kind::Label, "Tern Hill"), 72, 90, 350, 22);
    auto& link = add("lblTernHill", Kind::Label, kVendorUrl);
    link.tool_tip = "Visit the Tern Hill web site";
    place_pixels(link, 72, 114, 350, 22);
    link.click = [this] { lblTernHill_Click(); };
    place_pixels(
        add("lblDisclaimer", Kind::Label,
            "Warning: This program is protected by copyright law. Copying or distributing it "
            "without permission may result in civil and criminal penalties."),
        12, 150, 416, 60);
    auto& ok = add("cmdOK", Kind::Button, "OK");
    // OK is both the default and the cancel button, so either key that closes the dialog presses
    // it.
    ok.default_button = true;
    ok.cancel_button = true;
    place_pixels(ok, 324, 226, 104, 30);
    ok.click = [this] { cmdOK_Click(); };
    auto& info = add("cmdSysInfo", Kind::Button, "&System Info...");
    place_pixels(info, 324, 262, 104, 30);
    info.click = [this] { cmdSysInfo_Click(); };
}

void frmAbout::load() {
    // The version reads, for example, "2.5.1" from the three compile-time numbers.
    caption = std::string("About ") + kAppTitle;
    (*this)["lblVersion"].caption = std::to_string(TRIMLY_VERSION_MAJOR) + "." +
                                    std::to_string(TRIMLY_VERSION_MINOR) + "." +
                                    std::to_string(TRIMLY_VERSION_REVISION);
}

void frmAbout::cmdOK_Click() {
    close();
}

void frmAbout::lblTernHill_Click() {
    platform::step([&] { ports_.shell.open_url(kVendorUrl); });
}

void frmAbout::cmdSysInfo_Click() {
    StartSysInfo();
}

void frmAbout::StartSysInfo() {
    const std::string program = SystemInfoProgram();
    // started stays false when no program was found or the shell port reports failure, and both
    // cases show the same message.
    bool started = false;
    if (!program.empty()) platform::step([&] { started = ports_.shell.run_program(program, {}); });
    if (!started)
        ports_.box.show("System Information is unavailable.", sys::vbExclamation, kAppTitle);
}

}  // namespace trimview
