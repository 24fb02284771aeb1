/*
 * Turns SIGTERM and SIGINT into a call of FOnSignal from the GUI thread's event loop. The handler
 * only writes one byte into a socket pair; a QSocketNotifier on the other end drains it and runs
 * the callback. The pair is global, so one instance can exist at a time. The destructor restores
 * default handling and closes the pair.
 */
#include "app/stop_signals.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <csignal>
#include <stdexcept>

namespace trelvix::app {
namespace {

int g_pipe[2] = {-1, -1};  // [0] read by the GUI thread, [1] written by the signal handler

void OnStopSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);  // async-signal-safe
}

}  // namespace

TStopSignals::TStopSignals(std::function<void()> on_signal, QObject* parent)
    : QObject(parent), FOnSignal(std::move(on_signal)) {
  // A second instance while the first lives throws.
  if (g_pipe[0] >= 0) throw std::logic_error("stop signals are already installed");
  // Non-blocking keeps the handler's write from ever blocking and lets the drain loop end when
  // empty; CLOEXEC keeps the ends out of child processes.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_pipe) != 0)
    throw std::runtime_error("cannot create the signal pipe");
  FNotifier = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
  QObject::connect(FNotifier.get(), &QSocketNotifier::activated, this, [this] {
    char buf[16];
    // Every pending byte is read, so several signals arriving together give one call.
    while (::read(g_pipe[0], buf, sizeof buf) > 0) {
    }
    if (FOnSignal) FOnSignal();
  });
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  // System calls interrupted by the signal are restarted rather than failing.
  sa.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
}

TStopSignals::~TStopSignals() {
  struct sigaction sa {};
  sa.sa_handler = SIG_DFL;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  FNotifier.reset();
  ::close(g_pipe[0]);
  ::close(g_pipe[1]);
  // Marks the pair closed so that another instance can be made.
  g_pipe[0] = g_pipe[1] = -1;
}

}  // namespace trelvix::app
