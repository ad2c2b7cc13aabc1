#pragma once
// The system's dialogs on GTK: GtkMessageDialog with the requested buttons or labels, and
// GtkFileChooserNative for opening and saving.

#include <gtk/gtk.h>

#include <memory>

#include "platform/dialogs.hpp"

namespace weft::platform::linux_gtk {

std::shared_ptr<Dialogs> make_gtk_dialogs();

// The message dialog of `spec`, not yet shown: the title, the message, the icon of its kind, and
// the system's buttons or the labels exactly as given (responses 0, 1, ... in label order).
GtkWidget* make_message_dialog(GtkWindow* parent, const MessageDialogSpec& spec);

}  // namespace weft::platform::linux_gtk
