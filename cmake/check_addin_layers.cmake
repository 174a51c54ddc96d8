# Fails when a folder of the add-in includes a folder it does not build on: the
# subsystems stand on core, folder runs on compression and the results, the user
# interface on any of them, and only the lifecycle above them all sees everything.
# Run as part of every build (target addin_layers); usage:
#   cmake -DADDIN_DIR=<source>/addin -P check_addin_layers.cmake
cmake_minimum_required(VERSION 3.25)
set(allowed_core core)
set(allowed_compression core compression)
set(allowed_diagnostics core diagnostics)
set(allowed_results core results)
set(allowed_folders core compression diagnostics results folders)
set(allowed_ui core compression diagnostics results folders ui)
set(allowed_lifecycle core compression diagnostics results folders ui lifecycle)

set(LAYERED_DIR ${ADDIN_DIR})
set(LAYERED_NAME addin)
set(LAYERED_FAULT "A lower add-in folder includes a higher one")
include(${CMAKE_CURRENT_LIST_DIR}/check_layers.cmake)
