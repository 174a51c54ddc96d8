// The file, folder and pointer ports: the busy pointer put back whatever happens, and terminal
// adapters that cancel when nobody can answer.
#include "platform/system/dialogs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

using namespace platform::system;

namespace {

TEST(DialogPorts, TheHourglassGoesAwayWhenTheWorkThrows) {
    RecordingBusyPointer pointer;
    try {
        BusyPointer busy(pointer);
        EXPECT_TRUE(pointer.busy);
        throw std::runtime_error("step failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(pointer.busy);
    EXPECT_EQ(pointer.changes, (std::vector<bool>{true, false}));
}

TEST(DialogPorts, WithoutATerminalTheTerminalDialogsCancel) {
    // Standard input from /dev/null: nobody can type an answer.
    FILE* null_in = std::freopen("/dev/null", "r", stdin);
    ASSERT_NE(null_in, nullptr);
    ASSERT_FALSE(::isatty(STDIN_FILENO));
    EXPECT_TRUE(make_terminal_file_dialog()->open_files({}).empty());
    EXPECT_EQ(make_terminal_folder_browser()->browse_folder({}), std::nullopt);
}

}  // namespace
