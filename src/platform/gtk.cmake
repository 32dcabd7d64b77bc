# The GTK window and event-loop toolkit and the WebKitGTK web view of the Linux edition.
if(QMK_LINUX_EDITION)
    qmk_library(qmk_toolkit_gtk SOURCES gtk/event_loop_gtk.cpp gtk/window_gtk.cpp
                gtk/window_activation_gtk.cpp
                LIBS qmk_event_pump PkgConfig::QMK_GTK)
endif()
if(QMK_LINUX_EDITION)
    qmk_library(qmk_webview_gtk SOURCES gtk/web_view_gtk.cpp
                LIBS qmk_toolkit_gtk qmk_committed_document qmk_posix_base PkgConfig::QMK_WEBKIT)
endif()
