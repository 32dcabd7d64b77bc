#include "content/pages.hpp"

#include "content/base64.hpp"

namespace qmk {

namespace {

const std::uint8_t logo_bytes[] = {
#include "content/assets/logo_png.inc"
};

constexpr std::string_view loading_text =
#include "content/assets/loading_html.inc"
    ;
constexpr std::string_view offline_text =
#include "content/assets/offline_html.inc"
    ;
constexpr std::string_view overlay_text =
#include "content/assets/overlay_js.inc"
    ;
constexpr std::string_view menu_text =
#include "content/assets/menu_js.inc"
    ;
constexpr std::string_view channel_text =
#include "content/assets/channel_js.inc"
    ;

} // namespace

// Constant-initialised from an array of known size, so it is usable from any static
// initialiser.
const std::span<const std::uint8_t> LOGO_PNG{logo_bytes};

std::string_view loading_page() {
    return loading_text;
}
std::string_view offline_page() {
    return offline_text;
}
std::string_view overlay_script() {
    return overlay_text;
}
std::string_view menu_script() {
    return menu_text;
}
std::string_view channel_script() {
    return channel_text;
}

std::string logo_data_url() {
    return "data:image/png;base64," + base64_encode(LOGO_PNG);
}

std::string fill_logo_placeholder(std::string_view text) {
    const std::string url = logo_data_url();
    std::string out;
    out.reserve(text.size());
    std::size_t from = 0;
    for (std::size_t at; (at = text.find(LOGO_PLACEHOLDER, from)) != std::string_view::npos;
         from = at + LOGO_PLACEHOLDER.size()) {
        out.append(text.substr(from, at - from));
        out.append(url);
    }
    out.append(text.substr(from));
    return out;
}

std::string loading_html() {
    return fill_logo_placeholder(loading_text);
}
std::string offline_html() {
    return fill_logo_placeholder(offline_text);
}
std::string overlay_script_with_logo() {
    return fill_logo_placeholder(overlay_text);
}

} // namespace qmk
