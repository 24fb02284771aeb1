// One window per user and display: the first start listens on a local socket; a later start
// hands its files to it over that socket and ends, and the running window takes them (queues
// them, comes to the front). The socket lives in the user's runtime folder when there is one
// (only the user can reach it), and is named after the display, so that another session of the
// same user has a window of its own. GUI thread.
#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

namespace trelvix::app {

class TSingleInstance : public QObject {
 public:
  // The socket's name for this user and display (the environment's XDG_RUNTIME_DIR and DISPLAY
  // or WAYLAND_DISPLAY).
  static QString SocketName();

  explicit TSingleInstance(QString name = SocketName(), QObject* parent = nullptr);

  // Hands `files` (absolute names; none: only to the front) to a running window. True when one
  // took them: this start then ends.
  bool HandOver(const QStringList& files, int timeout_ms = 3000);

  // Becomes the running window: files handed over later arrive at `on_files`. False (with
  // ErrorString) when the socket cannot be made.
  bool Listen(std::function<void(const QStringList&)> on_files);
  QString ErrorString() const { return FServer.errorString(); }

 private:
  void Accept();

  QString FName;
  QLocalServer FServer;
  std::function<void(const QStringList&)> FOnFiles;
};

}  // namespace trelvix::app
