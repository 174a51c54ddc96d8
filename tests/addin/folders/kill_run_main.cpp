// folders_kill_run READY_FD [GO_FD]: the folder run the kill test starts and kills. The mail
// host opens the profile of the environment ($TRIMLY_PROFILE and the hives the test
// set), the add-in connects, and the Manage dialog compresses the Inbox with its log
// message off, the person answering Yes. One byte goes to READY_FD when the run
// begins, so the test can tell a kill during start-up from one during the run; with
// GO_FD, the run then waits for a byte from it, so that runs can begin together.
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "addin/folders/frm_compress.h"
#include "addin/folders/manage_command.h"
#include "addin/lifecycle/connect.h"
#include "addin/lifecycle/trimly.h"
#include "host/cli/driver.h"
#include "host/model/object_model.h"
#include "platform/base/host_error.h"
#include "platform/forms/scripted_renderer.h"
#include "platform/system/system.h"
#include "tests/support/addin.h"

namespace {

namespace sys = platform::system;

int run(int ready_fd, int go_fd) {
    trimly::ModuleState state;
    platform::forms::ScriptedLoop loop;
    state.forms_renderer = std::make_shared<platform::forms::ScriptedRenderer>(
        std::vector<platform::forms::ScriptedRenderer::Step>{}, &loop);
    mailhost::StartOptions options;
    options.ui.message_box =
        std::make_shared<sys::ScriptedMessageBox>(std::vector<int>{sys::vbYes});
    options.load_addins = false;
    mailhost::Driver host(options);
    auto addin = addin_testing::connect_trimly(host, state);
    host.switch_folder(host.folder("\\Inbox"));
    trimly::cbbTrimlyToolMenu_Click(state);
    auto form = trimly::LoadedCompressForm(state);
    if (!form) {
        std::cerr << "folders_kill_run: the Manage dialog did not open\n";
        return 1;
    }
    form->check("chkLog", false);
    const char ready = 'r';
    if (::write(ready_fd, &ready, 1) != 1) return 1;
    ::close(ready_fd);
    if (go_fd >= 0) {
        char go = 0;
        if (::read(go_fd, &go, 1) != 1) return 1;
        ::close(go_fd);
    }
    if (!form->click("cmdOK")) {
        std::cerr << "folders_kill_run: OK was not taken\n";
        return 1;
    }
    host.quit();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::cerr << "usage: folders_kill_run READY_FD [GO_FD]\n";
        return 2;
    }
    try {
        return run(std::atoi(argv[1]), argc == 3 ? std::atoi(argv[2]) : -1);
    } catch (const platform::HostError& e) {
        std::cerr << "folders_kill_run: " << e.description << "\n";
        return 1;
    }
}
