// SIGTERM (the session ends, a logout) and SIGINT (Ctrl+C in a terminal) as a Stop: the signal
// handler only writes a byte into a pipe, and the GUI thread, woken by it, runs the handler.
// One per process; GUI thread.
#pragma once

#include <QObject>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace trelvix::app {

class TStopSignals : public QObject {
 public:
  // Installs the handlers for SIGTERM and SIGINT; `on_signal` runs on the GUI thread at each.
  explicit TStopSignals(std::function<void()> on_signal, QObject* parent = nullptr);
  ~TStopSignals() override;
  TStopSignals(const TStopSignals&) = delete;
  TStopSignals& operator=(const TStopSignals&) = delete;

 private:
  std::function<void()> FOnSignal;
  std::unique_ptr<QSocketNotifier> FNotifier;
};

}  // namespace trelvix::app
