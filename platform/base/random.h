#pragma once
// Random bytes from the system, for names and marks that must not be guessed or met
// twice: a message's boundary, a temporary file's name, an item folder's name.
#include <cstddef>
#include <string>

namespace platform {

// n bytes from the system's random source.
std::string random_bytes(size_t n);
// n characters of [A-Za-z0-9], as mkstemp's names have.
std::string random_letters(size_t n);

}  // namespace platform
