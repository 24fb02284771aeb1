/*
 * Helpers that drive the real main and options windows in tests while keeping Qt's event loop and
 * the runtime's main-thread queue moving. WaitFor and Pump process events in short slices with
 * CheckSynchronize between them; OnNextModal polls every 20 ms from timers until a modal dialog
 * appears. WindowPair builds both windows with their settings in a temporary folder and, on
 * destruction, closes the main window through StopAndClose and waits until it is hidden.
 */
#include "window_harness.h"

#include <QDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <cstdlib>

#include "runtime/main_thread.h"

namespace trelvix::app::testing {

bool WaitFor(const std::function<bool()>& pred, int timeout_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!pred()) {
    // The predicate is tested before the deadline, so one that already holds wins even with a zero
    // timeout.
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    runtime::CheckSynchronize(5);
  }
  return true;
}

void Pump(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  // ms + 1000 lets the wait end through its own predicate rather than the timeout.
  WaitFor([&] { return std::chrono::steady_clock::now() > end; }, ms + 1000);
}

void OnNextModal(std::function<void(QWidget*)> handle) {
  // The shared function holds itself, which keeps the poller alive between timer shots until a
  // dialog turns up.
  auto poll = std::make_shared<std::function<void()>>();
  *poll = [handle = std::move(handle), poll] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      handle(modal);
      // A handler that failed half-way must not leave the test waiting in the dialog.
      if (auto* dialog = qobject_cast<QDialog*>(modal); dialog && dialog->isVisible()) {
        ADD_FAILURE() << "the dialog was left open";
        dialog->reject();
      }
      *poll = nullptr;  // break the cycle
      return;
    }
    QTimer::singleShot(20, [poll] {
      if (*poll) (*poll)();
    });
  };
  QTimer::singleShot(0, [poll] { (*poll)(); });
}

void Click(QWidget* w) {
  QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
}

WindowPair::WindowPair(const QStringList& args, bool show)
    : store_((config_.path() / "Trelvix" / "registry.ini").string()) {
  // Set before the windows are created; store_ already has its path from the initializer list.
  setenv("XDG_CONFIG_HOME", config_.path().c_str(), 1);
  main_ = std::make_unique<TfrmMain>();
  options_ = std::make_unique<TfrmOption>();
  main_->SetOptionWindow(options_.get());
  options_->FormCreate(store_, QStringLiteral("/usr/bin/trelvix-iphone"), args, *main_);
  if (show) main_->show();
}

WindowPair::~WindowPair() {
  // As the session's end does: a running conversion is stopped and finalised, then the window
  // closes (closing by hand would ask first).
  main_->StopAndClose();
  WaitFor([this] { return !main_->isVisible(); }, 20000);
  main_.reset();
  options_.reset();
}

fixtures::ClipSpec SmallClip(double seconds) {
  fixtures::ClipSpec spec = fixtures::Preset("mkv");
  spec.seconds = seconds;
  return spec;
}

void Drop(TfrmMain& m, const QStringList& files, QPointF at) {
  QMimeData mime;
  QList<QUrl> urls;
  for (const QString& f : files) urls << QUrl::fromLocalFile(f);
  mime.setUrls(urls);
  QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&m, &enter);
  // A rejected drag enter stops the test here, so the drop is only sent after the enter was
  // accepted.
  ASSERT_TRUE(enter.isAccepted());
  QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&m, &drop);
  Pump(50);  // the drop is handled after the drop event has returned
}

}  // namespace trelvix::app::testing
