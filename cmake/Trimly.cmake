# Adds every immediate subfolder of the current source folder that has a CMakeLists.txt.
function(trimly_add_subdirectories)
    file(GLOB children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
    list(SORT children)
    foreach(child ${children})
        if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child}
           AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
            add_subdirectory(${child})
        endif()
    endforeach()
endfunction()

# trimly_add_test(NAME SOURCES a.cpp b.cpp LIBS lib1 lib2)
# One GoogleTest executable; its cases are discovered when ctest runs, which keeps the
# build itself quick.
function(trimly_add_test name)
    cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} trimly_testing GTest::gtest GTest::gtest_main)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES
        PROPERTIES ENVIRONMENT "TRIMLY_BUILD_DIR=${PROJECT_BINARY_DIR}" TIMEOUT 300)
endfunction()

# A class library loaded by ProgID: only its factory and registration functions leave it.
function(trimly_class_library target)
    set(map ${PROJECT_SOURCE_DIR}/platform/com/class_library.map)
    target_link_options(${target} PRIVATE -Wl,--version-script=${map} -Wl,--no-undefined)
    set_target_properties(${target} PROPERTIES LINK_DEPENDS ${map})
endfunction()

include(GNUInstallDirs)
# Where an installation puts its parts, relative to each other: bin/ for the programs,
# <libdir>/trimly for the add-in and the class libraries, <datadir>/trimly for the data.
# The programs find the rest from their own place with these, so an installed tree
# works under any prefix and when unpacked elsewhere.
set(TRIMLY_ADDIN_DIR ${CMAKE_INSTALL_LIBDIR}/trimly)
set(TRIMLY_DATA_DIR ${CMAKE_INSTALL_DATADIR}/trimly)
file(RELATIVE_PATH TRIMLY_BIN_TO_DATA /p/${CMAKE_INSTALL_BINDIR} /p/${TRIMLY_DATA_DIR})
file(RELATIVE_PATH TRIMLY_BIN_TO_ADDIN /p/${CMAKE_INSTALL_BINDIR} /p/${TRIMLY_ADDIN_DIR})
file(RELATIVE_PATH TRIMLY_ADDIN_TO_DATA /p/${TRIMLY_ADDIN_DIR} /p/${TRIMLY_DATA_DIR})
file(RELATIVE_PATH TRIMLY_ADDIN_TO_BIN /p/${TRIMLY_ADDIN_DIR} /p/${CMAKE_INSTALL_BINDIR})
set(TRIMLY_LAYOUT_DEFINITIONS
    TRIMLY_BIN_TO_DATA="${TRIMLY_BIN_TO_DATA}"
    TRIMLY_BIN_TO_ADDIN="${TRIMLY_BIN_TO_ADDIN}"
    TRIMLY_ADDIN_TO_DATA="${TRIMLY_ADDIN_TO_DATA}"
    TRIMLY_ADDIN_TO_BIN="${TRIMLY_ADDIN_TO_BIN}")

# Installs a class library beside the add-in. Registering it is the package's work
# (its maintainer scripts); a plain install as root registers it machine-wide the
# same way, a staged one (DESTDIR, cpack) leaves it to the package.
function(trimly_install_class_library target)
    install(TARGETS ${target} LIBRARY DESTINATION ${TRIMLY_ADDIN_DIR})
    install(CODE "
        set(installed \"\${CMAKE_INSTALL_PREFIX}/${TRIMLY_ADDIN_DIR}/$<TARGET_FILE_NAME:${target}>\")
        if(\"\$ENV{DESTDIR}\" STREQUAL \"\")
            execute_process(COMMAND \"$<TARGET_FILE:regsvr>\" --machine \"\${installed}\" RESULT_VARIABLE rc)
            if(NOT rc EQUAL 0)
                message(WARNING \"Registering \${installed} failed\")
            endif()
        endif()")
endfunction()

# trimly_install_desktop_entry(TEMPLATE PROGRAM NAME): a desktop entry whose Exec and
# TryExec name the installed PROGRAM under the prefix given when installing
# (`cmake --install --prefix`), so the entry is right wherever the tree is installed.
function(trimly_install_desktop_entry template program name)
    set(source ${CMAKE_CURRENT_SOURCE_DIR}/${template})
    set(folder ${CMAKE_INSTALL_DATADIR}/applications)
    install(CODE "
        file(READ \"${source}\" entry)
        string(REPLACE \"@PROGRAM@\" \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}\" entry \"\${entry}\")
        set(target \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${folder}/${name}\")
        message(STATUS \"Installing: \${target}\")
        file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${folder}\")
        file(WRITE \"\${target}\" \"\${entry}\")")
endfunction()

# trimly_install_manual_page(PAGE): a manual page, compressed as Debian keeps them.
function(trimly_install_manual_page page)
    get_filename_component(name ${page} NAME)
    string(REGEX MATCH "[0-9]$" section ${name})
    set(out ${CMAKE_CURRENT_BINARY_DIR}/${name}.gz)
    add_custom_command(OUTPUT ${out}
        COMMAND gzip -9 -n -c ${CMAKE_CURRENT_SOURCE_DIR}/${page} > ${out}
        DEPENDS ${page}
        COMMENT "Manual page ${name}"
        VERBATIM)
    add_custom_target(man_${name} ALL DEPENDS ${out})
    install(FILES ${out} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endfunction()
