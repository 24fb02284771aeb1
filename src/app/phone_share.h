// TPhoneShare: the window's side of serving converted files to a phone. It keeps the files the
// window converted, starts the file server when the phone button first goes down (on the address
// of TRELVIX_SERVE_BIND and the port of TRELVIX_SERVE_PORT when set, else the private address
// of the default route's network on a free port), shows the page's address and its QR code in
// the overlay, adds files converted later, and stops the server after 30 minutes without a
// request or when it is destroyed. GUI thread only; the server's log lines are handed to the GUI
// thread without waiting for it.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "decoder/ff_decoder.h"
#include "serve/file_server.h"

namespace trelvix::app {

class TPhoneOverlay;

inline constexpr std::chrono::minutes kPhoneServeIdle{30};

class TPhoneShare {
 public:
  using TLogLine = std::function<void(const QString& line)>;

  // `overlay` shows the code and is the context of the log lines handed over; it must outlive
  // this object.
  TPhoneShare(TPhoneOverlay* overlay, TLogLine log);
  ~TPhoneShare();  // Stops serving.
  TPhoneShare(const TPhoneShare&) = delete;
  TPhoneShare& operator=(const TPhoneShare&) = delete;

  // A finished conversion's output; served at once when serving.
  void AddConverted(const std::string& path);
  bool HasFiles() const { return !FPaths.empty(); }

  // Serves (starting when not serving yet) and shows the overlay; false when serving cannot
  // start, the overlay then says why.
  bool ShowCode();
  void HideCode();
  void Stop();
  bool Serving() const { return FServer && FServer->Running(); }
  // The page's address; empty when not serving.
  const std::string& Address() const { return FAddress; }
  // Runs when serving stops after the idle time.
  void SetOnIdleStop(std::function<void()> fn) { FOnIdleStop = std::move(fn); }
  // Serving stops after `idle` without a request, looked at every `check_every` (30 minutes and
  // 10 s unless changed).
  void SetIdleLimit(std::chrono::milliseconds idle, std::chrono::milliseconds check_every);

 private:
  bool Start(QString& why);
  void Serve(const std::string& path);
  void CheckIdle();

  TPhoneOverlay* FOverlay;
  TLogLine FLog;
  std::vector<std::string> FPaths;
  std::unique_ptr<decoder::TFFDecoder> FDecoder;  // describes files; loaded on first need
  std::unique_ptr<serve::TFileServer> FServer;
  std::string FAddress;
  std::chrono::milliseconds FIdleLimit = kPhoneServeIdle;
  QTimer FIdleTimer;
  std::function<void()> FOnIdleStop;
};

}  // namespace trelvix::app
