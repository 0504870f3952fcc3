// GLib, GTK and D-Bus keep process-wide allocations until the process ends,
// by design; LeakSanitizer would report them as leaks of the tray tests.
// Only this suite links the tray's libraries into a test that runs them.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\n"
         "leak:libglib-2.0.so\n"
         "leak:libgobject-2.0.so\n"
         "leak:libgio-2.0.so\n"
         "leak:libgtk-3.so\n"
         "leak:libgdk-3.so\n"
         "leak:libfontconfig.so\n"
         "leak:libayatana-appindicator3.so\n"
         "leak:libdbusmenu-glib.so\n"
         "leak:libdbusmenu-gtk3.so\n";
}

extern "C" const char* __lsan_default_options() {
  return "print_suppressions=0";
}
