# The WebView2 web-view layer: our own declarations of the runtime's interfaces, the
# runtime discovery and the browser core hosted in a window.
if(WIN32)
    # The window icon's PNG decoder (Windows Imaging Component).
    qmk_library(qmk_png_win SOURCES win32/png_rgba_win.cpp
                LIBS qmk_win_base ole32 windowscodecs uuid)

    qmk_library(qmk_webview_win
        SOURCES
            win32/webview2/environment_options_win.cpp
            win32/webview2/runtime_loader_win.cpp
            win32/webview2/web_view_win.cpp
        LIBS qmk_win_base qmk_process_paths_win qmk_png_win qmk_text_document ole32 comctl32
             advapi32 user32)
endif()
