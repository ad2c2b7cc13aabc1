// The message dialog as GTK builds it, on a real display: the icon of its kind, and custom button
// labels shown exactly as the page wrote them.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "gtk_dialogs.hpp"
#include "gtk_test_support.hpp"

namespace weft::platform::linux_gtk {
namespace {

// What the learner reads on a button: its label widget's text, mnemonic marks taken out.
std::string shown_text(GtkWidget* button) {
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(button));
  return GTK_IS_LABEL(child) ? gtk_label_get_text(GTK_LABEL(child)) : "";
}

TEST(MessageDialog, TheIconFollowsTheKind) {
  const std::pair<MessageKind, const char*> cases[] = {
      {MessageKind::Info, "dialog-information"},
      {MessageKind::Warning, "dialog-warning"},
      {MessageKind::Error, "dialog-error"},
  };
  for (const auto& [kind, icon] : cases) {
    MessageDialogSpec spec{.title = "T", .message = "m", .kind = kind};
    GtkWidget* dialog = make_message_dialog(nullptr, spec);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GtkWidget* image = gtk_message_dialog_get_image(GTK_MESSAGE_DIALOG(dialog));
    G_GNUC_END_IGNORE_DEPRECATIONS
    ASSERT_TRUE(GTK_IS_IMAGE(image)) << icon;
    const gchar* name = nullptr;
    gtk_image_get_icon_name(GTK_IMAGE(image), &name, nullptr);
    EXPECT_STREQ(name, icon);
    EXPECT_TRUE(gtk_widget_get_visible(image)) << icon;
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "T");
    gtk_widget_destroy(dialog);
  }
}

TEST(MessageDialog, CustomLabelsAreShownAsGiven) {
  const std::vector<std::string> labels = {"_Save_as", "Don't_"};
  MessageDialogSpec spec{.title = "T", .message = "m", .buttons = MessageButtons::Custom, .labels = labels};
  GtkWidget* dialog = make_message_dialog(nullptr, spec);
  for (size_t i = 0; i < labels.size(); ++i) {
    GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), static_cast<gint>(i));
    ASSERT_TRUE(GTK_IS_BUTTON(button)) << i;
    EXPECT_EQ(shown_text(button), labels[i]);
  }
  gtk_widget_destroy(dialog);
}

}  // namespace
}  // namespace weft::platform::linux_gtk
