// The floor of the window benchmark: the least a GTK 3 window with a WebKitGTK
// web view costs while it shows a static page of about the program's size.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

static const char page[] =
    "<!doctype html><html><body style='margin:0;background:#0a0a0c;color:#f2f2f5;"
    "font:14px/1.5 system-ui,sans-serif'><div style='display:grid;grid-template-columns:13.5rem 1fr;"
    "height:100vh'><nav style='background:#0e0e11;padding:1rem'>Floor<br>Devices<br>Suggestions<br>"
    "Signals<br>Settings</nav><main style='padding:1.5rem'><h1>A static page</h1>"
    "<p>Nothing here moves, so the window has nothing to draw once it is shown.</p></main></div>"
    "</body></html>";

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Floor window");
  gtk_window_set_default_size(GTK_WINDOW(window), 1040, 720);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page, "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
