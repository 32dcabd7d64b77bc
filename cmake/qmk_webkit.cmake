# Which WebKitGTK API the Linux edition is built against, and the oldest engine it accepts.
#
# Distributions without the libsoup 3 build of the engine still ship the 4.0 API, which the
# client uses the same way; both dev packages can be installed side by side, so the choice is
# a cache switch rather than whatever pkg-config happens to find first. Empty: 4.1, else 4.0.
set(QMK_WEBKIT_API "" CACHE STRING "WebKitGTK API to build against: 4.1, 4.0, or empty for 4.1 where installed, else 4.0")
set_property(CACHE QMK_WEBKIT_API PROPERTY STRINGS "" 4.1 4.0)

# The clipboard-read permission request arrived in 2.42; the client relies on it to keep page
# scripts away from the clipboard, so an older engine must fail here, with a reason, instead of
# in the compiler.
set(QMK_WEBKIT_FLOOR 2.42.0)

if(QMK_WEBKIT_API STREQUAL "")
    pkg_check_modules(QMK_WEBKIT IMPORTED_TARGET webkit2gtk-4.1)
    if(NOT QMK_WEBKIT_FOUND)
        pkg_check_modules(QMK_WEBKIT IMPORTED_TARGET webkit2gtk-4.0)
    endif()
elseif(QMK_WEBKIT_API MATCHES "^4\\.[01]$")
    pkg_check_modules(QMK_WEBKIT IMPORTED_TARGET webkit2gtk-${QMK_WEBKIT_API})
else()
    message(FATAL_ERROR "QMK_WEBKIT_API is \"${QMK_WEBKIT_API}\": use 4.1, 4.0 or leave it empty")
endif()
if(NOT QMK_WEBKIT_FOUND)
    message(FATAL_ERROR "WebKitGTK (webkit2gtk-${QMK_WEBKIT_API}) not found: install "
                        "libwebkit2gtk-4.1-dev, or libwebkit2gtk-4.0-dev with -DQMK_WEBKIT_API=4.0")
endif()
if(QMK_WEBKIT_VERSION VERSION_LESS QMK_WEBKIT_FLOOR)
    message(FATAL_ERROR "WebKitGTK ${QMK_WEBKIT_VERSION} (${QMK_WEBKIT_MODULE_NAME}) is older than "
                        "${QMK_WEBKIT_FLOOR}, the oldest engine the client supports: its clipboard "
                        "permission request is what keeps page scripts away from the clipboard")
endif()
# The package the user is told to install when the engine cannot start: the one this binary
# links, e.g. libwebkit2gtk-4.0.
string(REGEX REPLACE "^webkit2gtk-" "libwebkit2gtk-" QMK_WEBKIT_RUNTIME_PACKAGE
       "${QMK_WEBKIT_MODULE_NAME}")
message(STATUS "WebKitGTK ${QMK_WEBKIT_VERSION} through ${QMK_WEBKIT_MODULE_NAME}")
