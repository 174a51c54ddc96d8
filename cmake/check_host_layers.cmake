# Fails when a room of the mail host includes a room above it. The rooms stand in one
# line: the store (Maildir, messages, GMime) at the bottom, the IMAP store on it, the
# object model on them, CDO on the model, the desktop windows on those, and the command
# line and driver on top.
# Run as part of every build (target host_layers); usage:
#   cmake -DHOST_DIR=<source>/host -P check_host_layers.cmake
cmake_minimum_required(VERSION 3.25)
set(below "")
foreach(room store imap model cdo gui cli)
    list(APPEND below ${room})
    set(allowed_${room} ${below})
endforeach()

set(LAYERED_DIR ${HOST_DIR})
set(LAYERED_NAME host)
set(LAYERED_ONLY TRUE)
set(LAYERED_FAULT "A lower room of the host includes a higher one")
include(${CMAKE_CURRENT_LIST_DIR}/check_layers.cmake)
