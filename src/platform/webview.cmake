# The WebView2 web-view layer: our own declarations of the runtime's interfaces, the
# runtime discovery and the browser core hosted in a window.

# Which runtime to start and what the administrator's settings mean: portable, tested
# natively.
qmk_library(qmk_runtime_choice SOURCES runtime_choice.cpp LIBS qmk_text)

# The oldest runtime the client starts on, for the installer's own check: read from the one
# header that defines it.
file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/minimum_runtime_version.hpp qmk_min_line
     REGEX "^#define QMK_MINIMUM_RUNTIME_VERSION ")
string(REGEX REPLACE ".*\"([0-9.]+)\".*" "\\1" qmk_min_version "${qmk_min_line}")
set(QMK_MINIMUM_RUNTIME_VERSION ${qmk_min_version} CACHE INTERNAL
    "Oldest WebView2 runtime the client starts on")

if(WIN32)
    # The window icon's PNG decoder (Windows Imaging Component).
    qmk_library(qmk_png_win SOURCES win32/png_rgba_win.cpp
                LIBS qmk_win_base ole32 windowscodecs uuid)

    qmk_library(qmk_webview_win
        SOURCES
            win32/webview2/environment_options_win.cpp
            win32/webview2/runtime_loader_win.cpp
            win32/webview2/web_view_win.cpp
        LIBS qmk_runtime_choice qmk_win_base qmk_toolkit_win qmk_process_paths_win qmk_png_win qmk_text_document ole32 comctl32
             advapi32 user32)
endif()
