#include "app/holder_presentation_gtk.hpp"

#include <chrono>
#include <future>
#include <memory>

#include "platform/gtk/window_activation_gtk.hpp"
#include "settings/diag_log.hpp"

namespace qmk {

namespace {

// What the log says of a window brought forward for a later start: whether the desktop got
// the launcher's activation token, which focus-stealing prevention (every Wayland compositor)
// needs before it raises the window.
const char* activation_line(gtk::Activation a) {
    switch (a) {
    case gtk::Activation::WithToken:
        return "窗口激活：使用启动令牌";
    case gtk::Activation::NoToken:
        return "窗口激活：第二次启动未带启动令牌，按桌面允许的方式显示窗口";
    case gtk::Activation::NoProtocol:
        return "窗口激活：合成器不支持激活协议，按桌面允许的方式显示窗口";
    }
    return "";
}

} // namespace

// A later start's request, answered on the main thread (GTK is not thread-safe): a shown
// window is brought forward with the later start's activation token; a hidden one says so,
// and the asker waits.
bool present_for_later_start(GtkWindow* window, const std::string& token) {
    auto answer = std::make_shared<std::promise<bool>>();
    std::future<bool> shown = answer->get_future();
    struct Call {
        GtkWindow* window;
        std::string token;
        std::shared_ptr<std::promise<bool>> answer;
    };
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto* c = static_cast<Call*>(data);
            const bool visible = gtk_widget_get_visible(GTK_WIDGET(c->window));
            if (visible) {
                diag_log(activation_line(gtk::present_with_activation(c->window, c->token)));
            }
            c->answer->set_value(visible);
            return G_SOURCE_REMOVE;
        },
        new Call{window, token, answer}, [](gpointer data) { delete static_cast<Call*>(data); });
    return shown.wait_for(std::chrono::seconds(2)) == std::future_status::ready && shown.get();
}

} // namespace qmk
