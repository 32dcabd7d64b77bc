# Where the running executable lives (for the files that sit beside it).
if(WIN32)
    qmk_library(qmk_process_paths_win SOURCES win32/process_paths_win.cpp LIBS qmk_win_base)
else()
    qmk_library(qmk_process_paths_posix SOURCES posix/process_paths_posix.cpp)
endif()
