/*
 * Shows desktop notifications for ended conversions through the freedesktop notification service
 * on D-Bus. ConversionEnded and RunEnded drop the event while the window is active and not
 * minimised; Finished and Failed choose the summary, body and category. Send connects to the
 * session bus on first use and asks the server for its capabilities asynchronously, and that reply
 * leads on to Notify. Each Send ends in one Delivered call: at once when there is no connection,
 * otherwise from a reply.
 */
#include "app/finish_notifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

#include "app/desktop_id.h"
#include "profile/iphone_profile.h"

namespace trelvix::app {

namespace {

constexpr char kService[] = "org.freedesktop.Notifications";
constexpr char kPath[] = "/org/freedesktop/Notifications";
constexpr char kInterface[] = "org.freedesktop.Notifications";

QDBusMessage Call(const char* method) {
  return QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
}

}  // namespace

TFinishNotifier::TFinishNotifier(std::optional<QDBusConnection> bus, QObject* parent)
    : QObject(parent), FBus(std::move(bus)) {}

void TFinishNotifier::ConversionEnded(const QWidget& window, const encoder::TTerminateInfo& info,
                                      const QString& output_file) {
  // The user sees the end only in an active window on screen (some platforms keep a minimised
  // window active).
  const bool seen = window.isActiveWindow() && !window.isMinimized();
  // A negative task index marks the final event of a run. That, or a window the user is looking
  // at, sends nothing; a stop (neither finished nor an exception) also sends nothing.
  if (info.TaskIndex < 0 || seen) return;
  if (info.Finished) {
    Finished(output_file);
  } else if (info.Exception) {
    Failed(QString::fromStdString(info.ExceptionMsg));
  }
}

void TFinishNotifier::RunEnded(const QWidget& window, const QString& counts, bool any_failed) {
  if (window.isActiveWindow() && !window.isMinimized()) return;
  Send(QStringLiteral("Conversions finished"), counts,
       any_failed ? QStringLiteral("transfer.error") : QStringLiteral("transfer.complete"));
}

void TFinishNotifier::Finished(const QString& output_file) {
  Send(QStringLiteral("Conversion finished"), QFileInfo(output_file).fileName(),
       QStringLiteral("transfer.complete"));
}

void TFinishNotifier::Failed(const QString& error) {
  Send(QStringLiteral("Conversion failed"), error, QStringLiteral("transfer.error"));
}

void TFinishNotifier::Send(const QString& summary, const QString& body, const QString& category) {
  // The default connection is made only here, on the first notification, so a notifier built
  // without a bus touches the session bus only when it has something to show.
  if (!FBus) FBus = QDBusConnection::sessionBus();
  if (!FBus->isConnected()) {
    Delivered(false);
    return;
  }
  // The watcher is parented to the notifier, so a reply still pending when the notifier goes is
  // dropped with it. Summary, body and category are captured by value because Send returns before
  // the reply comes.
  auto* watcher = new QDBusPendingCallWatcher(FBus->asyncCall(Call("GetCapabilities")), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, summary, body, category](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            const QDBusPendingReply<QStringList> caps = *w;
            if (caps.isError()) {
              Delivered(false);
              return;
            }
            // A server that reads markup would take "<" or "&" in a file name as markup.
            const bool markup = caps.value().contains(QStringLiteral("body-markup"));
            Notify(summary, markup ? body.toHtmlEscaped() : body, category);
          });
}

void TFinishNotifier::Notify(const QString& summary, const QString& body, const QString& category) {
  QDBusMessage msg = Call("Notify");
  const QVariantMap hints{{QStringLiteral("desktop-entry"), QString::fromLatin1(kDesktopId)},
                          {QStringLiteral("category"), category}};
  // The arguments follow the Notify method: application name, replaces id 0 for a new
  // notification, the desktop id as icon, summary, body, no actions, hints, and expiry -1 for the
  // server's default.
  msg << QString::fromUtf8(profile::kProgramName) << 0u << QString::fromLatin1(kDesktopId)
      << summary << body << QStringList() << hints << -1;
  auto* watcher = new QDBusPendingCallWatcher(FBus->asyncCall(msg), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
    w->deleteLater();
    const QDBusPendingReply<uint> id = *w;
    // An error reply counts as not shown; a returned id counts as shown.
    Delivered(!id.isError());
  });
}

}  // namespace trelvix::app
