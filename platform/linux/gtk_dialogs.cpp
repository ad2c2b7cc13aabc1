/*
 * Shows message and file dialogs on GTK 3 without blocking. Each show method builds the dialog,
 * allocates an answer record that holds the caller's callback, and connects that record to
 * "response". The response handler takes ownership of the record, maps GTK's response to the
 * caller's result, releases the dialog and then calls the callback. The callback therefore runs
 * only after the dialog is gone.
 */
#include "gtk_dialogs.hpp"

#include <gtk/gtk.h>

#include "gtk_window.hpp"

namespace weft::platform::linux_gtk {
namespace {

// A null owner, or one that is not a GtkNativeWindow, gives a dialog with no parent.
GtkWindow* parent_of(NativeWindow* owner) {
  auto* window = dynamic_cast<GtkNativeWindow*>(owner);
  return window ? window->widget() : nullptr;
}

// Info, and any value the switch does not list, map to the information type.
GtkMessageType message_type(MessageKind kind) {
  switch (kind) {
    case MessageKind::Warning: return GTK_MESSAGE_WARNING;
    case MessageKind::Error: return GTK_MESSAGE_ERROR;
    case MessageKind::Info: break;
  }
  return GTK_MESSAGE_INFO;
}

const char* icon_name(MessageKind kind) {
  switch (kind) {
    case MessageKind::Warning: return "dialog-warning";
    case MessageKind::Error: return "dialog-error";
    case MessageKind::Info: break;
  }
  return "dialog-information";
}

struct MessageAnswer {
  MessageButtons buttons;
  std::function<void(std::optional<size_t>)> done;
};

// Maps the response to a button index: 0 for the first button (OK or Yes) and 1 for the second (No
// or Cancel). For Custom the response is already the label's index. Any other response, such as
// closing the window, gives none. For example, with YesNo, pressing No sends GTK_RESPONSE_NO,
// which gives 1.
void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
  // The unique_ptr frees the record when the handler returns.
  std::unique_ptr<MessageAnswer> answer(static_cast<MessageAnswer*>(data));
  std::optional<size_t> pressed;
  switch (answer->buttons) {
    case MessageButtons::Ok:
      if (response == GTK_RESPONSE_OK) pressed = 0;
      break;
    case MessageButtons::YesNo:
      if (response == GTK_RESPONSE_YES) pressed = 0;
      if (response == GTK_RESPONSE_NO) pressed = 1;
      break;
    case MessageButtons::OkCancel:
      if (response == GTK_RESPONSE_OK) pressed = 0;
      if (response == GTK_RESPONSE_CANCEL) pressed = 1;
      break;
    case MessageButtons::Custom:
      if (response >= 0) pressed = static_cast<size_t>(response);
      break;
  }
  // The dialog is destroyed before `done` runs, so the callback never sees it open.
  gtk_widget_destroy(GTK_WIDGET(dialog));
  answer->done(pressed);
}

struct FileAnswer {
  GtkFileChooserNative* chooser;
  std::function<void(std::vector<std::filesystem::path>)> done;
};

// Only an accepted dialog yields paths. Cancel or close gives an empty vector.
void on_file_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<FileAnswer> answer(static_cast<FileAnswer*>(data));
  std::vector<std::filesystem::path> picked;
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    for (GSList* item = names; item; item = item->next) {
      picked.emplace_back(static_cast<const char*>(item->data));
    }
    g_slist_free_full(names, g_free);
  }
  // Drops the reference that gtk_file_chooser_native_new returned. The record kept it until now.
  g_object_unref(answer->chooser);
  answer->done(std::move(picked));
}

}  // namespace

// Custom maps to GTK_BUTTONS_NONE, and its labels are added as buttons further down.
GtkWidget* make_message_dialog(GtkWindow* parent, const MessageDialogSpec& spec) {
  GtkButtonsType buttons = GTK_BUTTONS_NONE;
  if (spec.buttons == MessageButtons::Ok) buttons = GTK_BUTTONS_OK;
  if (spec.buttons == MessageButtons::YesNo) buttons = GTK_BUTTONS_YES_NO;
  if (spec.buttons == MessageButtons::OkCancel) buttons = GTK_BUTTONS_OK_CANCEL;
  const auto flags = static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT);
  GtkWidget* dialog =
      gtk_message_dialog_new(parent, flags, message_type(spec.kind), buttons, "%s", spec.message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), spec.title.c_str());
  // GTK 3 message dialogs show no icon of their own kind; the image is the kind's icon.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GtkWidget* image = gtk_image_new_from_icon_name(icon_name(spec.kind), GTK_ICON_SIZE_DIALOG);
  gtk_message_dialog_set_image(GTK_MESSAGE_DIALOG(dialog), image);
  G_GNUC_END_IGNORE_DEPRECATIONS
  gtk_widget_show(image);
  if (spec.buttons == MessageButtons::Custom) {
    for (size_t i = 0; i < spec.labels.size(); ++i) {
      // The response id is the label's index, so on_message_response's Custom case returns it
      // unchanged. With labels {"Save", "Discard", "Cancel"}, pressing Discard answers 1.
      GtkWidget* button = gtk_dialog_add_button(GTK_DIALOG(dialog), spec.labels[i].c_str(), static_cast<gint>(i));
      // The label as the page wrote it: an underscore is no mnemonic mark.
      gtk_button_set_use_underline(GTK_BUTTON(button), FALSE);
    }
  }
  // The first button is the default, as the affirmative one.
  gint first = static_cast<gint>(0);
  // For Custom, `first` stays 0, the response of the first label.
  if (spec.buttons == MessageButtons::Ok || spec.buttons == MessageButtons::OkCancel) first = GTK_RESPONSE_OK;
  if (spec.buttons == MessageButtons::YesNo) first = GTK_RESPONSE_YES;
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), first);
  return dialog;
}

namespace {

class GtkDialogs final : public Dialogs {
 public:
  void show_message(NativeWindow* owner, const MessageDialogSpec& spec,
                    std::function<void(std::optional<size_t>)> done) override {
    GtkWidget* dialog = make_message_dialog(parent_of(owner), spec);
    auto* answer = new MessageAnswer{spec.buttons, std::move(done)};
    g_signal_connect(dialog, "response", G_CALLBACK(on_message_response), answer);
    gtk_widget_show(dialog);
  }

  void show_file_dialog(NativeWindow* owner, const FileDialogSpec& spec,
                        std::function<void(std::vector<std::filesystem::path>)> done) override {
    GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
    if (spec.save) action = GTK_FILE_CHOOSER_ACTION_SAVE;
    // Save takes precedence over `directory`, which only turns an open dialog into a folder
    // picker.
    if (!spec.save && spec.directory) action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
    GtkFileChooserNative* chooser =
        gtk_file_chooser_native_new(spec.title.c_str(), parent_of(owner), action, nullptr, nullptr);
    GtkFileChooser* as_chooser = GTK_FILE_CHOOSER(chooser);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    gtk_file_chooser_set_select_multiple(as_chooser, spec.multiple);
    // A save dialog may always create folders.
    gtk_file_chooser_set_create_folders(as_chooser, spec.can_create_directories || spec.save);
    if (spec.save) gtk_file_chooser_set_do_overwrite_confirmation(as_chooser, TRUE);
    for (const auto& filter : spec.filters) {
      GtkFileFilter* gtk_filter = gtk_file_filter_new();
      gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
      for (const auto& extension : filter.extensions) {
        // Each extension becomes a glob: "png" gives "*.png".
        gtk_file_filter_add_pattern(gtk_filter, ("*." + extension).c_str());
      }
      gtk_file_chooser_add_filter(as_chooser, gtk_filter);  // takes the floating reference
    }
    if (spec.folder) gtk_file_chooser_set_current_folder(as_chooser, spec.folder->c_str());
    // When saving, the name is only suggested. When opening, the file folder/name is preselected,
    // and only if a folder is given; a name without a folder is ignored.
    if (spec.file_name) {
      if (spec.save) {
        gtk_file_chooser_set_current_name(as_chooser, spec.file_name->c_str());
      } else if (spec.folder) {
        gtk_file_chooser_set_filename(as_chooser, (*spec.folder / *spec.file_name).c_str());
      }
    }
    auto* answer = new FileAnswer{chooser, std::move(done)};
    g_signal_connect(chooser, "response", G_CALLBACK(on_file_response), answer);
    // Returns at once. `done` runs later, from on_file_response.
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  }
};

}  // namespace

std::shared_ptr<Dialogs> make_gtk_dialogs() { return std::make_shared<GtkDialogs>(); }

}  // namespace weft::platform::linux_gtk
