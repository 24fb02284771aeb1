// TQueueView: the window's queue, drawn on the screen area in the skin's colours: one row per
// file with its name, its state or percentage (a thin bar under the file being converted), and
// a cross that removes a file not being converted. Rows scroll with the wheel. GUI thread.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

#include "profile/conversion_queue.h"

namespace trelvix::app {

class TQueueView : public QWidget {
 public:
  static constexpr int kRowHeight = 16;

  explicit TQueueView(QWidget* parent = nullptr);

  // The rows to show (a copy: the queue changes under the view).
  void SetEntries(const std::vector<profile::TQueueEntry>& entries);
  const std::vector<profile::TQueueEntry>& Entries() const { return FEntries; }
  // A click on a row's cross.
  void SetOnRemove(std::function<void(int id)> e) { FOnRemove = std::move(e); }

  // The text a row shows on its right: "queued", "47%", "done", "failed" ...
  static QString StateText(const profile::TQueueEntry& e);
  // The rectangle of row `index`'s cross (in the view's coordinates; empty: no cross).
  QRect RemoveRect(int index) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  int RowAt(QPoint at) const;
  int MaxScroll() const;

  std::vector<profile::TQueueEntry> FEntries;
  std::function<void(int)> FOnRemove;
  int FScroll = 0;  // the first row shown
  int FHover = -1;  // the row whose cross is under the pointer
};

}  // namespace trelvix::app
