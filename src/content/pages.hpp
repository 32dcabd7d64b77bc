#pragma once
// The texts and the image the client carries: the loading and offline pages, the three
// scripts put into every document, and the logo. All are compiled in from assets/.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qmk {

// The product logo: a 512 x 512 RGBA PNG, byte for byte as in assets/logo.png.
extern const std::span<const std::uint8_t> LOGO_PNG;

// What the pages and the overlay carry where the logo belongs.
inline constexpr std::string_view LOGO_PLACEHOLDER = "__LOGO__";

// The texts as stored; the two pages and the overlay still hold the placeholder.
std::string_view loading_page();
std::string_view offline_page();
std::string_view overlay_script();
std::string_view menu_script();
std::string_view channel_script();

// "data:image/png;base64," followed by the Base64 of LOGO_PNG.
std::string logo_data_url();

// Copy of `text` with every "__LOGO__" (left to right, not overlapping) replaced by
// logo_data_url().
std::string fill_logo_placeholder(std::string_view text);

// The texts ready to hand to the browser core, the logo filled in.
std::string loading_html();
std::string offline_html();
std::string overlay_script_with_logo();

} // namespace qmk
