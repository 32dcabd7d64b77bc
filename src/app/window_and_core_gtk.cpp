// Start-up's window-and-core step on GTK, wired to the same handler bodies of the content
// and browsing layers as the Windows client's.
#include "app/window_and_core_gtk.hpp"

#include <gtk/gtk.h>

#include <utility>

#include "app/app_title.hpp"
#include "browse/download_handler.hpp"
#include "browse/navigation_policy.hpp"
#include "browse/page_load_log.hpp"
#include "browse/permission_policy.hpp"
#include "content/page_message.hpp"
#include "content/pages.hpp"
#include "platform/gtk/web_view_gtk.hpp"
#include "platform/gtk/window_gtk.hpp"
#include "settings/config.hpp"
#include "settings/diag_log.hpp"
#include "settings/log_line.hpp"
#include "site/origin_rule.hpp"

namespace qmk {

namespace {

class GtkWindowOps : public WindowOps {
public:
    explicit GtkWindowOps(std::unique_ptr<gtk::Window> w) : window_(std::move(w)) {}
    void make_visible() override { window_->make_visible(); }
    void make_invisible() override { window_->make_invisible(); }
    void request_focus() override { window_->request_focus(); }
    void destroy() override { window_->destroy(); }

private:
    std::unique_ptr<gtk::Window> window_;
};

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

WebViewEvents handler_bodies(const AppEventPoster& poster, GtkWindow* parent) {
    WebViewEvents e;
    e.log = [](const std::string& line) { diag_log(line); };
    e.process_failed = [post = poster](ProcessFailureKind kind) {
        (void)post(CoreFailed{static_cast<int>(kind)});
    };
    e.web_message = [post = poster](const std::string& text, const std::string& sender,
                                    bool own_page) {
        handle_page_message(text, sender, own_page, home_origin(), post);
    };
    e.navigation_starting = [parent](const std::string& url, bool user_gesture,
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
    e.commit_allowed = [](const std::string& url) { return allowed_at_commit(url); };
    e.download = [parent](const std::string& url, const std::string& suggested,
                          const SaveDownloadAt& save) {
        const SaveDialog ask = [parent](std::string_view name) {
            return gtk::ask_save_path(parent, std::string(name));
        };
        (void)handle_download(url, suggested, ask, save);
    };
    e.new_window_requested = [post = poster](const NewWindowRequest& request) {
        handle_new_window_request(request, home_origin(), post);
    };
    e.page_load = [post = poster](bool finished, const std::string& source) {
        handle_page_load(finished ? PageLoadPhase::Finished : PageLoadPhase::Started, source, post);
    };
    e.permission_requested = [](PermissionKind kind, const std::string& origin) {
        return handle_permission_request(kind, origin, home_origin()) == PermissionAnswer::Allow;
    };
    return e;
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

std::optional<GtkWindowAndCore> create_window_and_core(gtk::EventLoop<AppEvent>& loop,
                                                       const std::string& data_dir,
                                                       const AppEventPoster& poster,
                                                       ExitCode& failure) {
    gtk::WindowAttributes a;
    a.title = std::string(APP_TITLE);
    a.icon = LOGO_PNG;
    a.min_width = 960;
    a.min_height = 620;
    a.background = VIEW_BACKGROUND;
    auto window = gtk::Window::create(loop, a);
    if (!window) {
        show_error_dialog("窗口创建失败：" + window.message() +
                          "\n\n请确认本机显示驱动与系统组件正常后重试。");
        failure = ExitCode::WindowFailed;
        return std::nullopt;
    }
    window.value()->maximise();

    WebViewConfig config;
    config.data_dir = data_dir;
    config.document_scripts = {std::string(channel_script()), overlay_script_with_logo(),
                               std::string(menu_script())};
    config.initial_html = loading_html();

    gtk::Window* host = window.value().get();
    auto make_core = [host, config, poster]() -> Result<std::unique_ptr<CoreOps>> {
        auto made = gtk::WebView::create(*host, config, handler_bodies(poster, host->gtk_window()));
        if (!made) {
            return Error{made.message()};
        }
        return std::unique_ptr<CoreOps>(std::move(made.value()));
    };
    auto core = make_core();
    if (!core) {
        diag_log("内核创建失败：" + core.message());
        show_core_failure_dialog(core.message());
        failure = ExitCode::CoreFailed;
        return std::nullopt;
    }
    GtkWindowAndCore out;
    out.gtk_window = GTK_WINDOW(g_object_ref(host->gtk_window()));
    out.window = std::make_unique<GtkWindowOps>(std::move(window.value()));
    out.core = std::move(core.value());
    out.offline_html = offline_html();
    out.make_core = std::move(make_core);
    return out;
}

} // namespace qmk
