// Start-up's window-and-core step on GTK, wired to the same handler bodies of the content
// and browsing layers as the Windows client's.
#include "app/window_and_core_gtk.hpp"

#include <gtk/gtk.h>

#include <utility>

#include "app/app_title.hpp"
#include "app/handler_bodies.hpp"
#include "app/window_ops_gtk.hpp"
#include "browse/navigation_policy.hpp"
#include "browse/save_dialog_gtk.hpp"
#include "content/pages.hpp"
#include "platform/gtk/web_view_gtk.hpp"
#include "platform/gtk/window_gtk.hpp"
#include "settings/config.hpp"
#include "settings/diag_log.hpp"
#include "settings/log_line.hpp"
#include "site/origin_rule.hpp"

namespace qmk {

namespace {

// The desktop's default mail program gets the address (GIO's handler for mailto:); the
// page stays where it was either way.
void open_mail_program(GtkWindow* parent, const std::string& url) {
    GError* error = nullptr;
    if (gtk_show_uri_on_window(parent, url.c_str(), GDK_CURRENT_TIME, &error)) {
        diag_log("邮件链接已交给系统邮件程序 " + escape_log_text(url));
        return;
    }
    diag_log("邮件链接无法交给系统邮件程序：" +
             escape_log_text(error && error->message ? error->message : "原因不明"));
    g_clear_error(&error);
}

// The engine shows web documents only and hands nothing to other programs itself, so the
// navigation rule for such a view decides, the filter runs again at each commit, and a
// mailto: address the user clicked on a site page goes to the mail program.
EditionBodies edition_bodies(GtkWindow* parent) {
    EditionBodies b;
    b.navigation_starting = [parent](const std::string& url, bool user_gesture,
                                     const std::string& from) {
        switch (view_navigation(url, user_gesture && is_site_url(from, home_origin()))) {
        case ViewNavigation::Proceed:
            return true;
        case ViewNavigation::OpenMailProgram:
            open_mail_program(parent, url);
            return false;
        case ViewNavigation::Refuse:
            return false;
        }
        return false;
    };
    b.commit_allowed = [](const std::string& url) { return allowed_at_commit(url); };
    b.ask_save_path = [parent](std::string_view name) {
        return gtk::ask_save_path(parent, std::string(name));
    };
    return b;
}

} // namespace

void show_error_dialog(const std::string& text) {
    GtkWidget* d = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                          GTK_BUTTONS_OK, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(d), std::string(APP_TITLE).c_str());
    gtk_dialog_run(GTK_DIALOG(d));
    gtk_widget_destroy(d);
}

// The engine here is the system's WebKitGTK package, so that is what the user is told to
// install: the one this binary was linked against (4.0 and 4.1 are different packages).
void show_core_failure_dialog(const std::string& reason) {
    show_error_dialog("初始化浏览器内核失败：" + reason + "\n\n请确认本机已安装 WebKitGTK（" +
                      QMK_WEBKIT_RUNTIME_PACKAGE + "），安装后重新打开客户端即可。");
}

namespace {

// Decoding the logo and scaling it to six sizes takes about 10 ms, which would come before
// the loop can answer the engine's first messages. The window stays hidden until the
// loading page has rendered, so the icon is made when the loop is first idle instead. The
// window outlives the idle call: the loop runs no more passes once it has ended, and the
// window goes only after that.
void give_icon_later(gtk::Window& window) {
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer w) -> gboolean {
            static_cast<gtk::Window*>(w)->set_icon(LOGO_PNG);
            return G_SOURCE_REMOVE;
        },
        &window, nullptr);
}

} // namespace

std::optional<WindowAndCore> create_window_and_core(gtk::EventLoop<AppEvent>& loop,
                                                    const std::string& data_dir,
                                                    const AppEventPoster& poster,
                                                    ExitCode& failure) {
    gtk::WindowAttributes a;
    a.title = std::string(APP_TITLE);
    a.min_width = MAIN_WINDOW_MIN_WIDTH;
    a.min_height = MAIN_WINDOW_MIN_HEIGHT;
    a.background = VIEW_BACKGROUND;
    auto window = gtk::Window::create(loop, a);
    if (!window) {
        show_error_dialog(window_failure_text(window.message()));
        failure = ExitCode::WindowFailed;
        return std::nullopt;
    }
    window.value()->maximise();

    const WebViewConfig config = client_view_config(data_dir);

    gtk::Window* host = window.value().get();
    CoreMaker make_core = [host, config, poster] {
        return as_core(gtk::WebView::create(
            *host, config, handler_bodies(poster, edition_bodies(host->gtk_window()))));
    };
    auto out = with_first_core(std::make_unique<GtkWindowOps>(std::move(window.value())),
                               std::move(make_core), show_core_failure_dialog, failure);
    if (out) {
        give_icon_later(*host);
    }
    return out;
}

} // namespace qmk
