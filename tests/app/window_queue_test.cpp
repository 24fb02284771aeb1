// The real window's queue, driven with real drop events of several files and real clicks: the
// queue's rows, a pair of a video and its subtitle file, removal, each file's quality, Convert
// running the queue with a file that fails, Stop ending the run with the rest queued, and the
// queue kept for the next start.
#include <gtest/gtest.h>

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QMimeData>
#include <QUrl>
#include <filesystem>

#include "app/queue_view.h"
#include "app/window_harness.h"
#include "decoder/custom_decoder.h"
#include "profile/source_record.h"

namespace trelvix::app::testing {
namespace {

namespace fs = std::filesystem;
using profile::TEntryState;

// Above the queue's list, which covers the preview area.
const QPointF kOnTheBackground(130, 60);

class WindowQueue : public ::testing::Test {
 protected:
  QString Clip(const std::string& name, double seconds = 0.6) {
    const std::string path = dir_.File(name);
    MakeClip(path, SmallClip(seconds));
    return QString::fromStdString(path);
  }
  static std::vector<std::string> Names(const TfrmMain& m) {
    std::vector<std::string> out;
    for (const auto& e : m.Presenter().Queue().Entries())
      out.push_back(fs::path(e.Video).filename().string() +
                    (e.Subtitle.empty() ? "" : "+" + fs::path(e.Subtitle).filename().string()));
    return out;
  }
  static void ClickCross(TQueueView& view, int row) {
    const QRect cross = view.RemoveRect(row);
    ASSERT_FALSE(cross.isEmpty());
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, cross.center());
  }
  test::TempDir dir_;
};

TEST_F(WindowQueue, DroppedFilesAreQueuedAndConvertRunsThemGoingOnAfterAFailure) {
  const QString a = Clip("a.mkv"), b = Clip("b.mkv"), c = Clip("c.mkv");
  const QString srt = QString::fromStdString(dir_.File("b.srt"));
  fixtures::MakeTextFile(srt.toStdString(), "1\r\n00:00:00,000 --> 00:00:00,500\r\nHello\r\n");
  const QString broken = QString::fromStdString(dir_.File("broken.avi"));
  fixtures::MakeRandomFile(broken.toStdString(), 20000, 5);
  WindowPair w;
  TfrmMain& m = w.main();
  ASSERT_TRUE(m.QueueView->isHidden());

  Drop(m, {a, b, srt, broken}, kOnTheBackground);
  EXPECT_EQ(Names(m), (std::vector<std::string>{"a.mkv", "b.mkv+b.srt", "broken.avi"}));
  EXPECT_EQ(m.Zentrov.TasksCount(), 0);  // nothing is loaded: the files wait
  EXPECT_TRUE(m.QueueView->isVisible());
  EXPECT_EQ(m.QueueView->Entries().size(), 3u);
  EXPECT_TRUE(m.btnStartConvert->isEnabled());

  // A file queued with the low quality keeps it; one removed with its cross goes.
  Click(m.btnLo);
  Drop(m, {c}, kOnTheBackground);  // one file while the queue is in use joins it
  Click(m.btnHi);
  ASSERT_EQ(Names(m).size(), 4u);
  EXPECT_EQ(m.Presenter().Queue().Entries()[3].Quality, profile::TQuality::Lo);
  EXPECT_EQ(TQueueView::StateText(m.QueueView->Entries()[3]), "queued");
  ClickCross(*m.QueueView, 0);
  EXPECT_EQ(Names(m), (std::vector<std::string>{"b.mkv+b.srt", "broken.avi", "c.mkv"}));

  Click(m.btnStartConvert);
  ASSERT_TRUE(WaitFor([&] { return !m.Presenter().RunActive(); }, 60000));
  const auto& entries = m.Presenter().Queue().Entries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].State, TEntryState::esConverted);
  EXPECT_EQ(entries[1].State, TEntryState::esFailed);
  EXPECT_NE(entries[1].Reason.find("broken.avi"), std::string::npos) << entries[1].Reason;
  EXPECT_EQ(entries[2].State, TEntryState::esConverted);
  EXPECT_EQ(m.Presenter().Status().Text, "2 converted, 1 failed");
  EXPECT_EQ(TQueueView::StateText(m.QueueView->Entries()[0]), "done");
  EXPECT_TRUE(fs::exists(dir_.File("b_(Trelvix)_iphone.mp4")));
  EXPECT_TRUE(fs::exists(dir_.File("c_(Trelvix)_iphone.mp4")));
  EXPECT_FALSE(fs::exists(dir_.File("a_(Trelvix)_iphone.mp4")));
  EXPECT_FALSE(fs::exists(dir_.File("broken_(Trelvix)_iphone.mp4")));
  // The last file's quality was the one it was queued with; the buttons show the choice again.
  EXPECT_TRUE(m.btnHi->Down());
  EXPECT_LT(fs::file_size(dir_.File("c_(Trelvix)_iphone.mp4")),
            fs::file_size(dir_.File("b_(Trelvix)_iphone.mp4")));
  EXPECT_FALSE(m.btnStartConvert->isEnabled());
}

TEST_F(WindowQueue, StopEndsTheRunTheRestStaysQueuedAndIsKeptForTheNextStart) {
  const QString longer = Clip("long.mkv", 20.0), next = Clip("next.mkv");
  {
    WindowPair w;
    TfrmMain& m = w.main();
    Drop(m, {longer, next}, kOnTheBackground);
    Click(m.btnStartConvert);
    ASSERT_TRUE(WaitFor([&] {
      const auto& e = m.Presenter().Queue().Entries();
      return !e.empty() && e[0].State == TEntryState::esConverting && e[0].Percent > 0;
    }));
    Click(m.btnStop);
    ASSERT_TRUE(WaitFor([&] { return !m.Presenter().RunActive(); }));
    const auto& entries = m.Presenter().Queue().Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].State, TEntryState::esStopped);
    EXPECT_EQ(entries[1].State, TEntryState::esQueued);
    Pump(300);  // nothing else starts
    EXPECT_EQ(entries[1].State, TEntryState::esQueued);
    EXPECT_TRUE(m.btnStartConvert->isEnabled());
    // The part kept is recorded as stopped early.
    decoder::TCustomDecoder d;
    const auto record = profile::ReadSourceRecord(d, dir_.File("long_(Trelvix)_iphone.mp4"));
    ASSERT_TRUE(record.has_value());
    EXPECT_FALSE(record->Whole);

    // The window started again finds the file not converted in its queue.
    auto again = std::make_unique<TfrmMain>();
    ASSERT_EQ(Names(*again), std::vector<std::string>{"next.mkv"});
    EXPECT_TRUE(again->QueueView->isVisibleTo(again.get()));
    ClickCross(*again->QueueView, 0);
    EXPECT_TRUE(Names(*again).empty());
  }
  auto empty = std::make_unique<TfrmMain>();
  EXPECT_TRUE(Names(*empty).empty());
}

TEST_F(WindowQueue, SeveralFilesChosenInTheDialogAreQueued) {
  const QString a = Clip("a.mkv"), b = Clip("b.mkv");
  WindowPair w;
  TfrmMain& m = w.main();
  m.OpenDialog1.setDirectory(QString::fromStdString(dir_.path().string()));
  OnNextModal([&](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    name->setText(QStringLiteral("\"a.mkv\" \"b.mkv\""));  // as a user picks two
    EXPECT_EQ(dialog->selectedFiles(), (QStringList{a, b}));
    static_cast<QDialog*>(dialog)->done(QDialog::Accepted);
  });
  Click(m.btnAdd);
  EXPECT_EQ(Names(m), (std::vector<std::string>{"a.mkv", "b.mkv"}));
  EXPECT_EQ(m.Zentrov.TasksCount(), 0);
  EXPECT_TRUE(m.QueueView->isVisible());
  while (!m.Presenter().Queue().Entries().empty()) ClickCross(*m.QueueView, 0);
}

}  // namespace
}  // namespace trelvix::app::testing
