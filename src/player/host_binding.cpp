/*
 * Binds a player's video surface to a host widget as an event filter that is installed on
 * construction and removed on destruction. Paint draws the surface snapshot. While active, resize
 * and show are forwarded to the callbacks and close is refused.
 */
#include "player/host_binding.h"

#include <QEvent>
#include <QPainter>
#include <QResizeEvent>

#include "player/video_surface.h"

namespace trelvix::player {

THostBinding::THostBinding(QWidget* host, std::shared_ptr<TVideoSurface> surface,
                           TResizeFn on_resize, TExposeFn on_expose)
    : FHost(host),
      FSurface(std::move(surface)),
      FOnResize(std::move(on_resize)),
      FOnExpose(std::move(on_expose)) {
  if (host) host->installEventFilter(this);
}

THostBinding::~THostBinding() {
  if (FHost) FHost->removeEventFilter(this);
}

void THostBinding::RequestRepaint() {
  // exchange returns the old flag, so only the first request since the last repaint posts a call.
  // The flag is cleared before update(), so a request arriving during that repaint posts again.
  if (FRepaintPending.exchange(true)) return;
  Post([this] {
    FRepaintPending = false;
    if (FHost) FHost->update();
  });
}

bool THostBinding::eventFilter(QObject* watched, QEvent* event) {
  if (watched != FHost.data()) return QObject::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::Paint: {
      const QImage img = FSurface->Snapshot();
      // With no snapshot, the paint falls through to the default handling.
      if (img.isNull()) break;
      QPainter p(FHost.data());
      p.fillRect(FHost->rect(), Qt::black);
      p.drawImage(0, 0, img);
      return true;
    }
    case QEvent::Resize:
      if (FActive && FOnResize) {
        const auto* re = static_cast<QResizeEvent*>(event);
        FOnResize(re->size().width(), re->size().height());
      }
      break;
    case QEvent::Show:
      if (FActive && FOnExpose) FOnExpose();
      break;
    case QEvent::Close:
      if (FActive) {
        event->ignore();
        return true;
      }
      break;
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace trelvix::player
