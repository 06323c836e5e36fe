// A real GTK program that copies: a text view holding a sentence with a bold word, all of it
// selected and copied with GTK's own copy, as gedit and every GtkTextView copy. Prints "copied"
// once GTK owns the clipboard, and runs until it is ended.
//   corvane-test-gtk-copier TEXT
#include <gtk/gtk.h>

#include <cstdio>

namespace {

gboolean copy(gpointer view) {
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds(buffer, &start, &end);
  gtk_text_buffer_select_range(buffer, &start, &end);
  GtkClipboard* clipboard = gtk_widget_get_clipboard(GTK_WIDGET(view), GDK_SELECTION_CLIPBOARD);
  gtk_text_buffer_copy_clipboard(buffer, clipboard);
  std::printf("copied\n");
  std::fflush(stdout);
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv) || argc != 2) {
    std::fprintf(stderr, "usage: %s TEXT (needs a display)\n", argv[0]);
    return 2;
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* view = gtk_text_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
  // GTK offers its rich text to other programs only once a buffer registers its tags for it.
  gtk_text_buffer_register_serialize_tagset(buffer, nullptr);
  gtk_text_buffer_create_tag(buffer, "bold", "weight", PANGO_WEIGHT_BOLD, nullptr);
  GtkTextIter at;
  gtk_text_buffer_get_start_iter(buffer, &at);
  gtk_text_buffer_insert(buffer, &at, argv[1], -1);
  GtkTextIter word_end = at;
  gtk_text_buffer_get_start_iter(buffer, &at);
  word_end = at;
  gtk_text_iter_forward_word_end(&word_end);
  gtk_text_buffer_apply_tag_by_name(buffer, "bold", &at, &word_end);
  gtk_widget_show_all(window);
  g_idle_add(copy, view);
  gtk_main();
  return 0;
}
