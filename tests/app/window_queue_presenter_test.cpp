// The window's queue without widgets: files queued with their quality, Convert running them one
// after another through the components, a file that cannot be opened or converted, Stop ending
// the run with the rest queued, removal, and the counts of a run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/window_presenter.h"

namespace trelvix::app {
namespace {

using enum TWindowState;
using profile::TEntryState;
using profile::TQuality;

class TQueueEffects : public TWorkflowEffects {
 public:
  std::vector<std::string> Calls;
  void PlayerResume() override {}
  void PlayerPause() override {}
  void PlayerRewind() override {}
  void PlayerStop() override {}
  void EncoderStart() override { Calls.push_back("start"); }
  void EncoderPause() override { Calls.push_back("pause"); }
  void EncoderResume() override {}
  void EncoderStop() override { Calls.push_back("stop"); }
  void SkipTrackRead() override {}
  void ShowInFolder(const QString&) override {}
  void CloseWindow() override { Calls.push_back("close"); }
  void LoadEntry(const QString& video, const QString& subtitle) override {
    Calls.push_back("load " + video.toStdString() +
                    (subtitle.isEmpty() ? "" : " + " + subtitle.toStdString()));
  }
  void RunEnded(const QString& counts, bool any_failed) override {
    Calls.push_back("ended " + counts.toStdString() + (any_failed ? " (failed)" : ""));
  }
  void QueueChanged() override { ++Changes; }
  int Changes = 0;
  std::vector<std::string> Take() { return std::exchange(Calls, {}); }
};

using Calls = std::vector<std::string>;

class QueuePresenter : public ::testing::Test {
 protected:
  // The window's answer to LoadEntry: the file was added (or not), then EntryLoaded.
  void Loaded(const char* output) {
    p_.FileAdded(output, true);
    p_.EntryLoaded();
  }
  void NotLoaded(const char* error) {
    p_.AddFailed(error);
    p_.EntryLoaded();
  }
  TEntryState StateOf(size_t i) const { return p_.Queue().Entries()[i].State; }
  TButtonLook At(TStateButton b) const { return p_.Look()[size_t(b)]; }

  TQueueEffects fx_;
  TWindowPresenter p_{fx_};
};

TEST_F(QueuePresenter, RunsTheQueueWithEachFilesQualityAndGoesOnAfterAFailure) {
  EXPECT_FALSE(At(sbStartConvert).Enabled);
  p_.QueueFiles({{"/v/a.mkv", "/v/a.srt"}});
  p_.QualityClicked();  // Lo for the next ones
  p_.QueueFiles({{"/v/b.avi", ""}, {"/v/c.mp4", ""}});
  p_.QualityClicked();  // back to Hi
  ASSERT_EQ(p_.Queue().Entries().size(), 3u);
  EXPECT_EQ(p_.Status().Text, "Queued 2 files");
  EXPECT_EQ(p_.State(), wsIdle);
  EXPECT_TRUE(At(sbStartConvert).Enabled);

  p_.Convert();
  EXPECT_EQ(fx_.Take(), (Calls{"load /v/a.mkv + /v/a.srt"}));
  EXPECT_EQ(p_.Quality(), TQuality::Hi);
  EXPECT_TRUE(p_.RunActive());
  EXPECT_TRUE(p_.SeveralFilesRun());
  Loaded("/v/a_(Trelvix)_iphone.mp4");
  EXPECT_EQ(fx_.Take(), (Calls{"start"}));
  EXPECT_EQ(p_.State(), wsConverting);
  EXPECT_EQ(StateOf(0), TEntryState::esConverting);
  EXPECT_EQ(p_.Queue().Entries()[0].Output, "/v/a_(Trelvix)_iphone.mp4");
  p_.ConversionProgress(40);
  EXPECT_EQ(p_.Queue().Entries()[0].Percent, 40);
  EXPECT_FALSE(At(sbAdd).Enabled);

  p_.ConversionEnded(true, false, "");
  EXPECT_EQ(StateOf(0), TEntryState::esConverted);
  EXPECT_EQ(fx_.Take(), (Calls{"load /v/b.avi"}));
  EXPECT_EQ(p_.Quality(), TQuality::Lo);  // as it was queued
  // Between two files: neither Add nor the quality can be used; Stop ends the run.
  EXPECT_FALSE(At(sbAdd).Enabled);
  EXPECT_FALSE(At(sbStartConvert).Enabled);
  EXPECT_TRUE(At(sbStop).Enabled);
  p_.QualityClicked();
  EXPECT_EQ(p_.Quality(), TQuality::Lo);
  NotLoaded("Cannot read b.avi: Invalid data");
  EXPECT_EQ(StateOf(1), TEntryState::esFailed);
  EXPECT_EQ(p_.Queue().Entries()[1].Reason, "Cannot read b.avi: Invalid data");
  EXPECT_EQ(fx_.Take(), (Calls{"load /v/c.mp4"}));
  Loaded("/v/c_(Trelvix)_iphone.mp4");
  EXPECT_EQ(fx_.Take(), (Calls{"start"}));
  p_.ConversionEnded(false, true, "No picture");
  EXPECT_EQ(StateOf(2), TEntryState::esFailed);
  EXPECT_EQ(p_.Queue().Entries()[2].Reason, "No picture");
  EXPECT_EQ(fx_.Take(), (Calls{"ended 1 converted, 2 failed (failed)"}));
  EXPECT_FALSE(p_.RunActive());
  EXPECT_EQ(p_.Status().Text, "1 converted, 2 failed");
  EXPECT_EQ(p_.Status().Kind, TStatus::TKind::skError);
  EXPECT_EQ(p_.Quality(), TQuality::Hi);     // the choice shown before the run
  EXPECT_FALSE(At(sbStartConvert).Enabled);  // nothing left to convert
  EXPECT_TRUE(At(sbAdd).Enabled);
}

TEST_F(QueuePresenter, StopEndsTheRunAndTheRestStaysQueued) {
  p_.QueueFiles({{"/v/a.mkv", ""}, {"/v/b.mkv", ""}, {"/v/c.mkv", ""}});
  p_.Convert();
  Loaded("/v/a_(Trelvix)_iphone.mp4");
  p_.PauseConversion();
  EXPECT_EQ(p_.State(), wsPaused);  // Pause acts on the file being converted
  p_.StopClicked();
  EXPECT_EQ(p_.State(), wsStopping);
  fx_.Take();
  p_.ConversionEnded(false, false, "");
  EXPECT_EQ(fx_.Take(), Calls{});  // one file: no counts to tell
  EXPECT_EQ(p_.State(), wsStopped);
  EXPECT_FALSE(p_.RunActive());
  EXPECT_EQ(StateOf(0), TEntryState::esStopped);
  EXPECT_EQ(StateOf(1), TEntryState::esQueued);
  EXPECT_EQ(StateOf(2), TEntryState::esQueued);
  EXPECT_TRUE(At(sbStartConvert).Enabled);

  // Convert again: the stopped file's row goes, the run takes up where it stopped.
  p_.Convert();
  EXPECT_EQ(fx_.Take(), (Calls{"load /v/b.mkv"}));
  EXPECT_EQ(p_.Queue().Entries().size(), 2u);
  // Stop between two files (while the next one opens): the run ends, the file stays queued.
  p_.StopClicked();
  EXPECT_FALSE(p_.RunActive());
  EXPECT_EQ(StateOf(0), TEntryState::esQueued);
  Loaded("/v/b_(Trelvix)_iphone.mp4");  // the load that was under way ends
  EXPECT_EQ(p_.State(), wsFileLoaded);
  EXPECT_EQ(fx_.Take(), Calls{});  // and does not start a conversion
}

TEST_F(QueuePresenter, ALoadedFileGoesFirstAndFilesCanBeRemovedOrAddedDuringTheRun) {
  p_.FileAdded("/v/loaded_(Trelvix)_iphone.mp4", true);
  p_.QueueFiles({{"/v/a.mkv", ""}, {"/v/b.mkv", ""}});
  const int a = p_.Queue().Entries()[0].Id;
  const int b = p_.Queue().Entries()[1].Id;
  p_.RemoveFromQueue(a);
  ASSERT_EQ(p_.Queue().Entries().size(), 1u);
  p_.Convert();
  EXPECT_EQ(fx_.Take(), (Calls{"start"}));  // the loaded file
  EXPECT_EQ(p_.CurrentEntry(), 0);
  p_.QueueFiles({{"/v/c.mkv", ""}});  // dropped while converting
  p_.ConversionEnded(true, false, "");
  EXPECT_EQ(fx_.Take(), (Calls{"load /v/b.mkv"}));
  Loaded("/v/b_(Trelvix)_iphone.mp4");
  p_.RemoveFromQueue(b);  // converting: stays
  EXPECT_EQ(p_.Queue().Entries().size(), 2u);
  fx_.Take();
  p_.ConversionEnded(true, false, "");
  EXPECT_EQ(fx_.Take(), (Calls{"load /v/c.mkv"}));
  Loaded("/v/c_(Trelvix)_iphone.mp4");
  fx_.Take();
  p_.ConversionEnded(true, false, "");
  EXPECT_EQ(fx_.Take(), (Calls{"ended 3 converted"}));
  EXPECT_GT(fx_.Changes, 0);
}

TEST_F(QueuePresenter, AFileThatWaitsForItsSubtitleTrackStartsWhenItIsRead) {
  p_.QueueFiles({{"/v/a.mkv", ""}});
  p_.Convert();
  fx_.Take();
  p_.FileAdded("/v/a_(Trelvix)_iphone.mp4", true);
  p_.TrackReadStarted();
  p_.EntryLoaded();
  EXPECT_EQ(fx_.Take(), Calls{});
  p_.TrackReadEnded();
  EXPECT_EQ(fx_.Take(), (Calls{"start"}));
  EXPECT_FALSE(p_.SeveralFilesRun());  // one file: its end is told as today
  p_.ConversionEnded(true, false, "");
  EXPECT_EQ(fx_.Take(), Calls{});
}

TEST_F(QueuePresenter, ClosingDuringARunStopsItAndClosesWithTheRestQueued) {
  p_.QueueFiles({{"/v/a.mkv", ""}, {"/v/b.mkv", ""}});
  p_.Convert();
  Loaded("/v/a_(Trelvix)_iphone.mp4");
  fx_.Take();
  EXPECT_EQ(p_.CloseRequested(), TWindowPresenter::TCloseAnswer::caAsk);
  p_.StopAndClose();
  EXPECT_EQ(fx_.Take(), (Calls{"stop"}));
  p_.ConversionEnded(false, false, "");
  EXPECT_EQ(fx_.Take(), (Calls{"close"}));
  EXPECT_EQ(StateOf(1), TEntryState::esQueued);
}

}  // namespace
}  // namespace trelvix::app
