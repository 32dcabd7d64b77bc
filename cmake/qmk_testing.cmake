# Test helpers. GoogleTest is built from Debian's sources with whichever compiler this tree
# uses, so the same tests run natively and, in the Windows tree, under Wine.
set(QMK_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${QMK_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
include(GoogleTest)
foreach(t gtest gtest_main gmock gmock_main)
    if(NOT TARGET GTest::${t})
        add_library(GTest::${t} ALIAS ${t})
    endif()
endforeach()

if(CMAKE_CROSSCOMPILING AND WIN32)
    # The Wine prefix lives inside the build tree and is made on first use.
    set(QMK_WINE_PREFIX ${CMAKE_BINARY_DIR}/wineprefix)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/scripts/wine-run ${QMK_WINE_PREFIX})
endif()

# Tests that put windows on the run's one X display, use its clipboard or start a window
# manager on it take this lock, so that none of them sees another's windows.
set(QMK_DISPLAY_LOCK qmk_shared_display)

# qmk_test(NAME SOURCES... [LIBS ...] [LABELS ...] [TIMEOUT s] [NO_MAIN] [SHARED_DISPLAY])
# One GoogleTest program and its CTest entries. Labels: unit, win, e2e, pages.
function(qmk_test name)
    cmake_parse_arguments(ARG "NO_MAIN;SHARED_DISPLAY" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
    set(gtest GTest::gtest_main)
    if(ARG_NO_MAIN)
        set(gtest GTest::gtest)
    endif()
    qmk_executable(${name} SOURCES ${ARG_SOURCES} LIBS ${gtest} ${ARG_LIBS})
    if(NOT ARG_LABELS)
        set(ARG_LABELS unit)
    endif()
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    set(properties LABELS "${ARG_LABELS}" TIMEOUT ${ARG_TIMEOUT})
    if(ARG_SHARED_DISPLAY)
        list(APPEND properties RESOURCE_LOCK ${QMK_DISPLAY_LOCK})
    endif()
    if(CMAKE_CROSSCOMPILING)
        # Listing the cases would start every test program under Wine at build time, which
        # costs seconds per program and fails whenever the prefix is being made: one entry
        # per program here, and GoogleTest's own output names the failing case.
        add_test(NAME ${name} COMMAND ${name})
        set_tests_properties(${name} PROPERTIES ${properties})
    else()
        # One entry per case, named "<program>.<Suite>.<Case>", so a failure names its case
        # and -R still selects a whole program by its name. A parameterised case keeps the
        # name its suite's name generator gives it: the printed parameter would put the bytes
        # of the case, heap addresses among them, into a name that changes every listing.
        gtest_discover_tests(${name} TEST_PREFIX "${name}." DISCOVERY_TIMEOUT 60
                             NO_PRETTY_VALUES PROPERTIES ${properties})
    endif()
endfunction()

# The committed .clang-format holds for every tracked C and C++ source: a file clang-format
# would change fails the run and is named in the output. Checked once, by the native tree.
if(NOT CMAKE_CROSSCOMPILING)
    find_program(QMK_CLANG_FORMAT clang-format REQUIRED)
    add_test(NAME format_check
             COMMAND sh -c "git rev-parse --git-dir >/dev/null && git ls-files -z -- '*.c' '*.cpp' '*.h' '*.hpp' | xargs -0 -r \"$0\" --dry-run --Werror"
                     ${QMK_CLANG_FORMAT}
             WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
    set_tests_properties(format_check PROPERTIES LABELS format TIMEOUT 120)
endif()
