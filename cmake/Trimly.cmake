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

# Installs a class library beside the add-in and registers its classes, as an
# installer does; a staged install (DESTDIR) leaves that to the package's scripts.
include(GNUInstallDirs)
function(trimly_install_class_library target)
    install(TARGETS ${target} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/trimly)
    install(CODE "
        set(installed \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/trimly/$<TARGET_FILE_NAME:${target}>\")
        if(\"\$ENV{DESTDIR}\" STREQUAL \"\")
            execute_process(COMMAND \"$<TARGET_FILE:regsvr>\" \"\${installed}\" RESULT_VARIABLE rc)
            if(NOT rc EQUAL 0)
                message(WARNING \"Registering \${installed} failed\")
            endif()
        endif()")
endfunction()
