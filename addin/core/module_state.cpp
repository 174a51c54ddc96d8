/*
 * Keeps one function-local static state for the loaded add-in and, on the first request, makes the
 * fallback message box or shell when none was set.
 */
#include "addin/core/module_state.h"

namespace trimly {

ModuleState& module_state() {
    static ModuleState state;
    return state;
}

platform::system::MessageBoxPort& MessageBox(ModuleState& state) {
    if (!state.message_box) state.message_box = platform::system::make_terminal_message_box();
    return *state.message_box;
}

platform::system::ShellPort& Shell(ModuleState& state) {
    if (!state.shell) state.shell = platform::system::make_desktop_shell();
    return *state.shell;
}

}  // namespace trimly
