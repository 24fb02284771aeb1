// The environment every test runs in, set before main() unless the caller chose otherwise:
// Qt's offscreen platform (no display needed), SDL's dummy audio driver (no sound card) and
// the build folder (where tests leave pictures worth looking at).
#include <cstdlib>

namespace {

const bool kEnvironmentSet = [] {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  setenv("TRELVIX_TEST_BINARY_DIR", TRELVIX_TEST_BINARY_DIR_DEFAULT, 0);
  return true;
}();

}  // namespace

// Under ThreadSanitizer, in every test binary: the libraries below are not instrumented, and
// they hand data between threads with primitives ThreadSanitizer cannot see (C11 atomics inside
// the media libraries' codec threads; futexes inside Qt's event queue, its global thread pool
// that scales and converts images, the file dialog's gatherer, the GLib event dispatcher, and
// Qt D-Bus's connection thread). Only the memory calls these libraries make themselves are left
// unchecked; every access of the project's own code is still checked. The project's own queued
// calls announce their hand-over to ThreadSanitizer (runtime/queued_call.h) and need no entry.
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions() {
  return "race:libavcodec.so\nrace:libavutil.so\nrace:libswscale.so\nrace:libswresample.so\n"
         "race:libx264.so\nrace:libavformat.so\n"
         "called_from_lib:libQt6Core.so.6\ncalled_from_lib:libQt6Gui.so.6\n"
         "called_from_lib:libQt6Widgets.so.6\ncalled_from_lib:libQt6Svg.so.6\n"
         "called_from_lib:libglib-2.0.so.0\n"
         "called_from_lib:libQt6DBus.so.6\ncalled_from_lib:libdbus-1.so.3\n"
         "called_from_lib:libQt6WaylandClient.so.6\ncalled_from_lib:libwayland-client.so.0\n"
         // The finish tests' notification service: Qt D-Bus's thread reads the object's meta
         // object while it dispatches to it, under Qt D-Bus's own lock, which the object's
         // removal also takes.
         "race:moc_notification_bus.cpp\n";
}
#endif

#if defined(__SANITIZE_ADDRESS__)
// fontconfig keeps its configuration and font caches for the life of the process (the widget
// tests' text layout loads it); libx265 keeps one block per bit depth it has encoded (HEVC
// fixtures).
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libx264.so\nleak:libx265.so\nleak:libfontconfig.so\n";
}
// The leak check at exit walks each thread's dynamic TLS blocks as it records them from
// __tls_get_addr; with this glibc's layout it reads a bogus block and crashes after a frame-hook
// library was loaded. Not recording them leaves the check working: the project's own
// thread-local objects live in the test binary's static TLS, which is still scanned.
extern "C" const char* __asan_default_options() {
  return "intercept_tls_get_addr=0";
}
#endif
