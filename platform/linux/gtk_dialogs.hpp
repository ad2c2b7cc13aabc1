#pragma once
// The system's dialogs on GTK: GtkMessageDialog with the requested buttons or labels, and
// GtkFileChooserNative for opening and saving.

#include <memory>

#include "platform/dialogs.hpp"

namespace weft::platform::linux_gtk {

std::shared_ptr<Dialogs> make_gtk_dialogs();

}  // namespace weft::platform::linux_gtk
