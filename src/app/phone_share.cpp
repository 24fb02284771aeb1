/*
 * Keeps every converted path and a file server that is made only when the code is first shown.
 * ShowCode calls Start when not serving. Start chooses the host and port, makes the server with a
 * log callback queued to the GUI thread, serves every recorded path, keeps the page address and
 * starts the idle timer. AddConverted records a path and serves it at once only while serving.
 * Each timer tick runs CheckIdle, which stops serving after FIdleLimit without a request, hides
 * the overlay, logs, and runs the idle callback.
 */
#include "app/phone_share.h"

#include <QMetaObject>
#include <cstdlib>

#include "app/phone_overlay.h"
#include "profile/phone_share.h"
#include "runtime/file_utils.h"
#include "serve/serve_address.h"

namespace trelvix::app {

TPhoneShare::TPhoneShare(TPhoneOverlay* overlay, TLogLine log)
    : FOverlay(overlay), FLog(std::move(log)) {
  FIdleTimer.setInterval(std::chrono::seconds(10));
  // Checked every 10 s until SetIdleLimit changes the interval.
  QObject::connect(&FIdleTimer, &QTimer::timeout, [this] { CheckIdle(); });
}

TPhoneShare::~TPhoneShare() {
  Stop();
}

void TPhoneShare::AddConverted(const std::string& path) {
  FPaths.push_back(path);
  // The path is kept even when not serving, so the next Start serves it along with the others.
  if (Serving()) Serve(path);
}

void TPhoneShare::Serve(const std::string& path) {
  if (!FDecoder) FDecoder = std::make_unique<decoder::TFFDecoder>();
  // The decoder is made on the first Serve and LibAV is loaded from the program's folder. On
  // failure this file is only logged; it stays in FPaths, so a later Start tries it again.
  if (!FDecoder->AVLibLoaded() && !FDecoder->LoadAVLib(runtime::ProgramDir() + "LibAV")) {
    FLog(QString::fromStdString("serve: cannot serve " + path + ": " + FDecoder->LastErrMsg()));
    return;
  }
  std::string error;
  // A file is added only when it can be described; error then names the problem.
  if (auto file = profile::DescribeForPhone(*FDecoder, path, error))
    FServer->AddFile(std::move(*file));
  else
    FLog(QString::fromStdString("serve: cannot serve " + error));
}

bool TPhoneShare::Start(QString& why) {
  serve::TServeSettings settings;
  std::string host;
  std::vector<std::string> others;
  if (const char* bind = std::getenv("TRELVIX_SERVE_BIND"); bind && *bind) {
    // An explicit bind address skips discovery, so no other addresses are passed to the server.
    settings.BindAddress = host = bind;
  } else {
    const serve::TServeAddresses found = serve::FindServeAddresses();
    if (found.Primary.empty()) {
      why = QString::fromLatin1(serve::kSameNetworkMessage);
      return false;
    }
    host = found.Primary;
    others = found.Others;
  }
  if (const char* port = std::getenv("TRELVIX_SERVE_PORT"); port && *port) {
    bool ok = false;
    // "8080" is accepted; "70000" or "abc" fails Start. Without the variable, the settings' own
    // port is kept.
    const uint port_number = QString::fromLatin1(port).toUInt(&ok);
    if (!ok || port_number > 65535) {
      why = QStringLiteral("TRELVIX_SERVE_PORT is not a port number: %1").arg(port);
      return false;
    }
    settings.Port = static_cast<uint16_t>(port_number);
  }
  // The server's thread must never wait for the GUI thread (which stops the server): its lines
  // are queued to the overlay's thread. The overlay outlives the server.
  TPhoneOverlay* context = FOverlay;
  TLogLine log = FLog;
  FServer = std::make_unique<serve::TFileServer>(settings, [context, log](const std::string& line) {
    QMetaObject::invokeMethod(
        context, [log, text = QString::fromStdString(line)] { log(text); }, Qt::QueuedConnection);
  });
  std::string error;
  if (!FServer->Start(error)) {
    // The failed server is dropped so that Serving() stays false and the next ShowCode tries
    // again.
    FServer.reset();
    why = QString::fromStdString(error);
    return false;
  }
  FServer->SetOtherAddresses(others);
  for (const std::string& path : FPaths) Serve(path);
  FAddress = FServer->PageAddress(host);
  FIdleTimer.start();
  return true;
}

bool TPhoneShare::ShowCode() {
  bool serving = Serving();
  QString why;
  if (!serving) serving = Start(why);
  if (serving)
    FOverlay->ShowAddress(QString::fromStdString(FAddress));
  else
    FOverlay->ShowMessage(why);
  // The overlay is shown either way: with the address, or with the reason serving failed.
  FOverlay->show();
  FOverlay->raise();
  return serving;
}

void TPhoneShare::HideCode() {
  FOverlay->hide();
}

void TPhoneShare::Stop() {
  FIdleTimer.stop();
  FServer.reset();
  FAddress.clear();
}

void TPhoneShare::SetIdleLimit(std::chrono::milliseconds idle,
                               std::chrono::milliseconds check_every) {
  FIdleLimit = idle;
  FIdleTimer.setInterval(check_every);
}

void TPhoneShare::CheckIdle() {
  // Nothing happens when there is no server or it has had a request within the limit.
  if (!FServer || !FServer->IdleFor(FIdleLimit)) return;
  Stop();
  HideCode();
  // The limit is truncated to whole seconds: 30 minutes logs 1800.
  FLog(QStringLiteral("serve: stopped after %1 s without a request")
           .arg(std::chrono::duration_cast<std::chrono::seconds>(FIdleLimit).count()));
  if (FOnIdleStop) FOnIdleStop();
}

}  // namespace trelvix::app
