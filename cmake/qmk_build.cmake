# Shared build helpers. Every target of ours goes through qmk_target_defaults so the
# warning level and Unicode settings are the same everywhere.

# The trees the test command builds turn warnings into errors through CMake's own
# CMAKE_COMPILE_WARNING_AS_ERROR (set by the configure presets), so a new warning fails the
# run instead of scrolling past; the shipping build leaves it off, so a newer compiler on a
# build machine cannot stop a release. `cmake --compile-no-warning-as-error` lifts it for
# one local build without editing a preset.

function(qmk_target_defaults target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
    target_compile_features(${target} PUBLIC cxx_std_20)
    if(WIN32)
        target_compile_definitions(${target} PUBLIC UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX
                                                    _WIN32_WINNT=0x0A00 WINVER=0x0A00)
    endif()
endfunction()

# qmk_library(NAME SOURCES... [LIBS ...]): a static library of ours, its headers found
# relative to src/ ("settings/diag_log.hpp").
function(qmk_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
    qmk_target_defaults(${name})
endfunction()

# qmk_executable(NAME SOURCES... [LIBS ...] [WINDOWED] [WIDE_MAIN]): a program of ours, its
# headers found relative to src/ (and tests/ for the test programs). WINDOWED: a program of
# the Windows GUI subsystem, without a console. WIDE_MAIN: its entry point is wmain or
# wWinMain, which mingw-w64 links with -municode.
function(qmk_executable name)
    cmake_parse_arguments(ARG "WINDOWED;WIDE_MAIN" "" "SOURCES;LIBS" ${ARGN})
    set(subsystem "")
    if(ARG_WINDOWED)
        set(subsystem WIN32)
    endif()
    add_executable(${name} ${subsystem} ${ARG_SOURCES})
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src)
    string(FIND "${CMAKE_CURRENT_SOURCE_DIR}/" "${CMAKE_SOURCE_DIR}/tests/" in_tests)
    if(in_tests EQUAL 0)
        target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    endif()
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
    if(ARG_WIDE_MAIN)
        target_link_options(${name} PRIVATE -municode)
    endif()
    qmk_target_defaults(${name})
endfunction()
