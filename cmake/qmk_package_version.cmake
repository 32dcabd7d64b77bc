# What Windows Installer makes of the product version. It compares only the first three
# fields (a 1.0.1.0 package would replace 1.0.1.1 as the same version, or downgrade it), and
# takes at most 255.255.65535: so a fourth field other than 0 is refused, as are fields
# beyond those limits, before any package carries such a version.
#
# As a script (cmake -DCHECK_CASES=ON -P qmk_package_version.cmake) it checks its own table.

# Sets `out` to why `version` cannot be a package's version, or to "" when it can.
function(qmk_package_version_problem version out)
    set(problem "")
    if(NOT version MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)(\\.([0-9]+))?$")
        set(problem "the version must be three or four numbers: ${version}")
    elseif(CMAKE_MATCH_1 GREATER 255 OR CMAKE_MATCH_2 GREATER 255 OR CMAKE_MATCH_3 GREATER 65535)
        set(problem "Windows Installer takes at most 255.255.65535: ${version}")
    elseif(CMAKE_MATCH_5 AND NOT CMAKE_MATCH_5 EQUAL 0)
        set(problem "Windows Installer ignores the fourth field, which must be 0: ${version}")
    endif()
    set(${out} "${problem}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND CHECK_CASES)
    # version|refused (1) or accepted (0)
    set(cases "1.0.1.0|0" "1.0.2|0" "255.255.65535.0|0" "0.0.0.00|0" "1.0.1.1|1" "1.0.1.10|1"
              "1.0.1.01|1" "256.0.0.0|1" "1.256.0.0|1" "1.0.65536.0|1" "1.0|1" "1.0.1.0.0|1"
              "1.0.a.0|1" "v1.0.1.0|1")
    foreach(case IN LISTS cases)
        string(REPLACE "|" ";" parts "${case}")
        list(GET parts 0 version)
        list(GET parts 1 refused)
        qmk_package_version_problem("${version}" problem)
        if((refused AND problem STREQUAL "") OR (NOT refused AND NOT problem STREQUAL ""))
            message(FATAL_ERROR "version '${version}': expected refused=${refused}, got '${problem}'")
        endif()
    endforeach()
    message(STATUS "package version rule: all cases as expected")
endif()
