#include "content/clipboard_gtk.hpp"

#include <gtk/gtk.h>

#include "content/clipboard_text.hpp"
#include "platform/text.hpp"

namespace qmk::gtk {

// GTK hands over UTF-8, which goes through the rule for the system's UTF-16 block (cut at
// a NUL and at CLIPBOARD_UNIT_LIMIT units, nothing for an empty text).
std::optional<std::string> read_clipboard_text() {
    gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    if (!text) {
        return std::nullopt;
    }
    const std::u16string units = utf8_to_utf16(text);
    g_free(text);
    return clipboard_text_from_units(units);
}

} // namespace qmk::gtk
