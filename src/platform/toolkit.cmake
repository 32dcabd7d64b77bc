# The Win32 window and event-loop toolkit: one top-level window, the main thread's event
# loop with its wait modes, and the proxy that posts to it. Knows nothing of the client.
if(WIN32)
    qmk_library(qmk_toolkit_win
                SOURCES win32/event_loop_win.cpp win32/window_win.cpp win32/main_thread_tasks_win.cpp
                LIBS qmk_event_pump qmk_win_base user32 gdi32)
endif()
