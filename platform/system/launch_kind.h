#pragma once
// What the desktop's opener would do with a file that came from outside: run it (a
// program, a launcher), hand it to an interpreter (a script), or show it. Decided by the
// shared MIME database from the file's content as well as from its name, since either
// can lie: an ELF program named "invoice.pdf" still runs, and so does a launcher whose
// name hides ".desktop" behind blanks.
#include <string>

namespace platform::system {

enum class LaunchKind {
    kDocument,  // opened by the program the desktop shows its type with
    kScript,    // text an interpreter would run: show it as text instead
    kProgram,   // a program or a launcher: never handed to the desktop
};

LaunchKind launch_kind(const std::string& path);

}  // namespace platform::system
