#include "browse/save_dialog_gtk.hpp"

#include "browse/download_folder_posix.hpp"

namespace qmk::gtk {

std::optional<std::string> ask_save_path(GtkWindow* parent, const std::string& suggested_name) {
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        SAVE_DIALOG_TITLE, parent, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (const std::optional<std::string> folder = xdg_download_folder()) {
        gtk_file_chooser_set_current_folder(chooser, folder->c_str());
    }
    gtk_file_chooser_set_current_name(chooser, suggested_name.c_str());
    std::optional<std::string> out;
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        if (gchar* path = gtk_file_chooser_get_filename(chooser)) {
            out = path;
            g_free(path);
        }
    }
    g_object_unref(dialog);
    return out;
}

} // namespace qmk::gtk
