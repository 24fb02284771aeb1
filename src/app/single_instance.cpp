#include "app/single_instance.h"

#include <unistd.h>

#include <QDir>
#include <QLocalSocket>
#include <memory>

namespace trelvix::app {
namespace {

// The message: each file name as a UTF-8 line, then an empty line. The answer: "ok\n".
constexpr char kAnswer[] = "ok\n";
constexpr qint64 kMaxMessage = 4 << 20;

QByteArray Message(const QStringList& files) {
  QByteArray m;
  for (const QString& f : files) {
    if (f.contains(u'\n')) continue;  // a name no file manager hands over
    m += f.toUtf8() + '\n';
  }
  return m + '\n';
}

}  // namespace

QString TSingleInstance::SocketName() {
  QString display = qEnvironmentVariable("WAYLAND_DISPLAY");
  if (display.isEmpty()) display = qEnvironmentVariable("DISPLAY");
  if (display.isEmpty()) display = QStringLiteral("none");
  display.replace(u'/', u'_');
  const QString name = QStringLiteral("trelvix-iphone-%1").arg(display);
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && QDir(runtime).exists()) return QDir(runtime).filePath(name);
  return QStringLiteral("%1-%2").arg(name).arg(::getuid());
}

TSingleInstance::TSingleInstance(QString name, QObject* parent)
    : QObject(parent), FName(std::move(name)) {}

bool TSingleInstance::HandOver(const QStringList& files, int timeout_ms) {
  QLocalSocket socket;
  socket.connectToServer(FName);
  if (!socket.waitForConnected(timeout_ms)) return false;
  socket.write(Message(files));
  if (!socket.waitForBytesWritten(timeout_ms)) return false;
  // The window answers once it has the files: without the answer they are this start's.
  QByteArray answer;
  while (answer.size() < qsizetype(sizeof kAnswer - 1) && socket.waitForReadyRead(timeout_ms))
    answer += socket.readAll();
  return answer.startsWith(kAnswer);
}

bool TSingleInstance::Listen(std::function<void(const QStringList&)> on_files) {
  FOnFiles = std::move(on_files);
  FServer.setSocketOptions(QLocalServer::UserAccessOption);
  connect(&FServer, &QLocalServer::newConnection, this, [this] { Accept(); });
  if (FServer.listen(FName)) return true;
  // A socket left behind by a window that ended without removing it: no one answered on it
  // (HandOver was tried first), so it is taken over.
  if (FServer.serverError() == QAbstractSocket::AddressInUseError &&
      QLocalServer::removeServer(FName))
    return FServer.listen(FName);
  return false;
}

void TSingleInstance::Accept() {
  while (QLocalSocket* socket = FServer.nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QLocalSocket::readyRead, socket, [this, socket, buffer] {
      *buffer += socket->readAll();
      if (buffer->size() > kMaxMessage) {
        socket->abort();
        return;
      }
      // The message ends with an empty line.
      if (*buffer != "\n" && !buffer->endsWith("\n\n")) return;
      QStringList files;
      for (const QByteArray& line : buffer->split('\n'))
        if (!line.isEmpty()) files << QString::fromUtf8(line);
      buffer->clear();
      socket->write(kAnswer);
      socket->flush();
      socket->disconnectFromServer();
      if (FOnFiles) FOnFiles(files);
    });
  }
}

}  // namespace trelvix::app
