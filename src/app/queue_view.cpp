/*
 * Draws the view's own copy of the queue, one kRowHeight-high row per entry, from FScroll down to
 * the last row that fits whole. SetEntries replaces the copy, brings the converting entry into
 * sight and repaints. RemoveRect decides whether a row has a cross and where it is; painting,
 * hovering and clicking all use it, so a cross can be clicked only where it is drawn. Presses off
 * a cross and all moves are ignored and pass on to the window, which drags on them. The wheel
 * moves one row per event.
 */
#include "app/queue_view.h"

#include <QFileInfo>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>

namespace trelvix::app {
namespace {

using profile::TEntryState;

// The skin's colours: the screen's black, silver text, the title's blue, the warm accent.
const QColor kScreen(0x05, 0x07, 0x0A);
const QColor kRowLine(0x1A, 0x1E, 0x25);
const QColor kText(0xEE, 0xF2, 0xF7);
const QColor kSilver(0xC0, 0xC0, 0xC0);
const QColor kDim(0x7D, 0x84, 0x8E);
const QColor kBlue(0x5A, 0xB4, 0xFF);
const QColor kWarm(0xFF, 0xA0, 0x60);
constexpr int kPad = 5;
constexpr int kCross = 11;

}  // namespace

TQueueView::TQueueView(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("QueueView"));
  setMouseTracking(true);
  setAccessibleName(QStringLiteral("Queue"));
  QFont f = font();
  f.setPixelSize(10);
  setFont(f);
}

QString TQueueView::StateText(const profile::TQueueEntry& e) {
  switch (e.State) {
    case TEntryState::esQueued:
      return QStringLiteral("queued");
    case TEntryState::esConverting:
      return QStringLiteral("%1%").arg(e.Percent);
    case TEntryState::esConverted:
      return QStringLiteral("done");
    case TEntryState::esSkipped:
      return QStringLiteral("skipped");
    case TEntryState::esFailed:
      return QStringLiteral("failed");
    case TEntryState::esStopped:
      return QStringLiteral("stopped");
  }
  // Reached only for a state value outside the cases above.
  return {};
}

void TQueueView::SetEntries(const std::vector<profile::TQueueEntry>& entries) {
  FEntries = entries;
  // Keep the file being converted in sight.
  const auto current = std::find_if(FEntries.begin(), FEntries.end(), [](const auto& e) {
    return e.State == TEntryState::esConverting;
  });
  // At least one row counts, even in a view shorter than a row. With height 50 there are 3 rows.
  // If entry 7 converts while FScroll is 2, rows 2..4 are shown, so FScroll becomes 7. With 9
  // entries the clamp below brings it to 6, and rows 6..8 still include 7.
  const int rows = std::max(1, height() / kRowHeight);
  if (current != FEntries.end()) {
    const int i = static_cast<int>(current - FEntries.begin());
    if (i < FScroll || i >= FScroll + rows) FScroll = i;
  }
  // The clamp also covers a list that shrank below the old scroll position.
  FScroll = std::clamp(FScroll, 0, MaxScroll());
  // The tooltip of each row is given by the row under the pointer (see mouseMoveEvent).
  update();
}

int TQueueView::MaxScroll() const {
  // The count of entries beyond one screenful of whole rows, never below 0.
  return std::max(0, static_cast<int>(FEntries.size()) - std::max(1, height() / kRowHeight));
}

QRect TQueueView::RemoveRect(int index) const {
  if (index < 0 || index >= static_cast<int>(FEntries.size())) return {};
  // The file being converted, and a file loaded with Add file (id 0), have no cross.
  if (FEntries[size_t(index)].State == TEntryState::esConverting || FEntries[size_t(index)].Id == 0)
    return {};
  // A row above FScroll, or one only partly inside the view, has no cross.
  const int row = index - FScroll;
  if (row < 0 || (row + 1) * kRowHeight > height()) return {};
  // An 11-pixel square kPad from the right edge, centred in the row: (16 - 11) / 2 = 2 pixels
  // down.
  return QRect(width() - kPad - kCross, row * kRowHeight + (kRowHeight - kCross) / 2, kCross,
               kCross);
}

int TQueueView::RowAt(QPoint at) const {
  // A negative y gives -1, and so does a point below the last entry.
  const int i = FScroll + at.y() / kRowHeight;
  return at.y() >= 0 && i < static_cast<int>(FEntries.size()) ? i : -1;
}

void TQueueView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), kScreen);
  p.setRenderHint(QPainter::Antialiasing);
  const QFontMetrics fm = fontMetrics();
  // The state column is as wide as its widest word, "stopped", plus 4, so the columns line up in
  // every row.
  const int state_width = fm.horizontalAdvance(QStringLiteral("stopped")) + 4;
  for (int i = FScroll; i < static_cast<int>(FEntries.size()); ++i) {
    const int top = (i - FScroll) * kRowHeight;
    // The first row that would not fit whole ends the drawing.
    if (top + kRowHeight > height()) break;
    const profile::TQueueEntry& e = FEntries[size_t(i)];
    const bool converting = e.State == TEntryState::esConverting;
    // Done means any state other than queued or converting, and such names are drawn in silver.
    const bool done = e.State != TEntryState::esQueued && !converting;
    const QRect row(0, top, width(), kRowHeight);
    if (converting) p.fillRect(row, QColor(0x10, 0x1C, 0x2C));
    p.setPen(kRowLine);
    p.drawLine(row.left() + kPad, row.bottom(), row.right() - kPad, row.bottom());

    // The state column ends before the cross's place even in rows without a cross, so every state
    // lines up.
    const int right = width() - kPad - kCross - 4;
    const QRect state_box(right - state_width, top, state_width, kRowHeight - 1);
    const QColor state_colour = e.State == TEntryState::esFailed      ? kWarm
                                : e.State == TEntryState::esConverted ? kBlue
                                : converting                          ? kText
                                                                      : kDim;
    p.setPen(state_colour);
    p.drawText(state_box, Qt::AlignRight | Qt::AlignVCenter, StateText(e));

    QString name = QFileInfo(QString::fromStdString(e.Video)).fileName();
    // A subtitle shows only as its suffix after " + ".
    if (!e.Subtitle.empty())
      name += QStringLiteral(" + ") + QFileInfo(QString::fromStdString(e.Subtitle)).suffix();
    const QRect name_box(kPad, top, state_box.left() - kPad - 4, kRowHeight - 1);
    p.setPen(done ? kSilver : kText);
    p.drawText(name_box, Qt::AlignLeft | Qt::AlignVCenter,
               fm.elidedText(name, Qt::ElideMiddle, name_box.width()));

    if (converting) {
      // With a 200-pixel name box and Percent 47, the bar is 94 pixels. The clamp keeps it inside
      // the box for a value outside 0..100.
      const int bar = name_box.width() * std::clamp(e.Percent, 0, 100) / 100;
      p.fillRect(QRect(kPad, top + kRowHeight - 3, name_box.width(), 2), kRowLine);
      p.fillRect(QRect(kPad, top + kRowHeight - 3, bar, 2), kBlue);
    }
    const QRect cross = RemoveRect(i);
    if (!cross.isEmpty()) {
      p.setPen(QPen(i == FHover ? kText : kDim, 1.4));
      const QRectF c = QRectF(cross).adjusted(2.5, 2.5, -2.5, -2.5);
      p.drawLine(c.topLeft(), c.bottomRight());
      p.drawLine(c.topRight(), c.bottomLeft());
    }
  }
  // Height 48 gives 3 rows; with 12 entries the mark is max(8, 48*3/12) = 12 high. MaxScroll is 9,
  // so at FScroll 9 it sits at (48 - 12) * 9 / 9 = 36, the bottom.
  if (MaxScroll() > 0) {  // a thin scroll mark on the right edge
    const int rows = height() / kRowHeight;
    const int total = static_cast<int>(FEntries.size());
    const int h = std::max(8, height() * rows / total);
    const int y = (height() - h) * FScroll / MaxScroll();
    p.fillRect(QRect(width() - 2, y, 2, h), kDim);
  }
}

void TQueueView::mousePressEvent(QMouseEvent* event) {
  const int i = RowAt(event->position().toPoint());
  if (event->button() == Qt::LeftButton && i >= 0 &&
      RemoveRect(i).contains(event->position().toPoint())) {
    // The entry's Id is passed, not its index. The view changes nothing itself and waits for the
    // next SetEntries.
    if (FOnRemove) FOnRemove(FEntries[size_t(i)].Id);
    return;
  }
  // Ignored events go on to the parent.
  event->ignore();  // the window's drag
}

void TQueueView::mouseMoveEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  const int i = RowAt(at);
  // FHover is set only while the pointer is over a cross, not just over a row.
  const int hover = i >= 0 && RemoveRect(i).contains(at) ? i : -1;
  if (hover != FHover) {
    FHover = hover;
    setCursor(hover >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
  }
  QString tip;
  if (hover >= 0) {
    tip = QStringLiteral("Remove from the queue");
  } else if (i >= 0) {
    const profile::TQueueEntry& e = FEntries[size_t(i)];
    tip = QString::fromStdString(e.Video);
    // The entry's Reason, when there is one, goes on a second tooltip line.
    if (!e.Reason.empty()) tip += QStringLiteral("\n") + QString::fromStdString(e.Reason);
  }
  setToolTip(tip);
  // Moves are passed on as well, so the window sees them too.
  event->ignore();
}

void TQueueView::leaveEvent(QEvent*) {
  // Nothing to redraw when no cross was highlighted.
  if (FHover < 0) return;
  FHover = -1;
  update();
}

void TQueueView::wheelEvent(QWheelEvent* event) {
  // One row per event whatever the delta's size; an event with no vertical delta does not scroll.
  const int step = event->angleDelta().y() > 0 ? -1 : event->angleDelta().y() < 0 ? 1 : 0;
  FScroll = std::clamp(FScroll + step, 0, MaxScroll());
  update();
}

}  // namespace trelvix::app
