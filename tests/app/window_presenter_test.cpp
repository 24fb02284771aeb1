// The window's workflow without widgets: every transition, what it asks of the components, the
// look of the buttons it leaves and the status line.
#include "app/window_presenter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trelvix::app {
namespace {

using enum TWindowState;
using enum TPlayback;

// Records what the presenter asks of the components.
class TRecordedEffects : public TWorkflowEffects {
 public:
  std::vector<std::string> Calls;
  void PlayerResume() override { Calls.push_back("player resume"); }
  void PlayerPause() override { Calls.push_back("player pause"); }
  void PlayerRewind() override { Calls.push_back("player rewind"); }
  void PlayerStop() override { Calls.push_back("player stop"); }
  void EncoderStart() override { Calls.push_back("encoder start"); }
  void EncoderPause() override { Calls.push_back("encoder pause"); }
  void EncoderResume() override { Calls.push_back("encoder resume"); }
  void EncoderStop() override { Calls.push_back("encoder stop"); }
  void SkipTrackRead() override { Calls.push_back("skip track read"); }
  void ShowInFolder(const QString& file) override { Calls.push_back("show " + file.toStdString()); }
  void CloseWindow() override { Calls.push_back("close"); }
  std::vector<std::string> Take() { return std::exchange(Calls, {}); }
};

using Calls = std::vector<std::string>;

class Presenter : public ::testing::Test {
 protected:
  TRecordedEffects fx_;
  TWindowPresenter p_{fx_};

  void Load(bool player = true) {
    p_.FileAdded("/films/a_(Trelvix)_iphone.mp4", player);
    fx_.Take();
  }
  void Converting() {
    Load();
    p_.Convert();
    fx_.Take();
  }
  TButtonLook At(TStateButton b) const { return p_.Look()[size_t(b)]; }
};

// Walks the whole single-file path in order: idle, a loaded file, converting, paused, converting
// again, finished, and then a second file loaded on top of the finished one.
TEST_F(Presenter, AddConvertPauseResumeFinishAndTheNextFile) {
  EXPECT_EQ(p_.State(), wsIdle);
  EXPECT_TRUE(At(sbAdd).Enabled);
  EXPECT_FALSE(At(sbStartConvert).Enabled);
  EXPECT_FALSE(At(sbPlay).Enabled);

  p_.FileAdded("/films/a_(Trelvix)_iphone.mp4", true);
  EXPECT_EQ(p_.State(), wsFileLoaded);
  EXPECT_EQ(p_.Playback(), pbPlaying);
  EXPECT_EQ(p_.PreviewMode(), 1);
  EXPECT_TRUE(At(sbStartConvert).Enabled);
  EXPECT_TRUE(At(sbAddSub).Enabled);
  EXPECT_EQ(At(sbPlay), (TButtonLook{true, true, true}));
  EXPECT_EQ(At(sbPause), (TButtonLook{true, true, false}));
  EXPECT_TRUE(At(sbHi).Enabled);
  EXPECT_FALSE(At(sbLo).Enabled);  // the task's quality is locked
  EXPECT_TRUE(p_.Status().Text.contains("a_(Trelvix)_iphone.mp4"));

  p_.Convert();
  // Convert stops the preview player before it starts the encoder, and it asks for the two in that
  // order.
  EXPECT_EQ(fx_.Take(), (Calls{"player stop", "encoder start"}));
  EXPECT_EQ(p_.State(), wsConverting);
  EXPECT_EQ(p_.PreviewMode(), 0);
  EXPECT_FALSE(At(sbAdd).Enabled);
  EXPECT_FALSE(At(sbStartConvert).Visible);
  EXPECT_TRUE(At(sbPauseConvert).Visible && At(sbPauseConvert).Enabled);
  EXPECT_TRUE(At(sbStop).Enabled);
  EXPECT_FALSE(At(sbPlay).Enabled);

  p_.PauseConversion();
  EXPECT_EQ(fx_.Take(), (Calls{"encoder pause"}));
  EXPECT_EQ(p_.State(), wsPaused);
  EXPECT_FALSE(At(sbPauseConvert).Visible);
  EXPECT_TRUE(At(sbResumeConvert).Visible);
  p_.ResumeConversion();
  EXPECT_EQ(fx_.Take(), (Calls{"encoder resume"}));
  EXPECT_EQ(p_.State(), wsConverting);

  // The three arguments as this file uses them: (true, false) ends in wsFinished, (false, false)
  // in wsStopped, and (false, true, text) in wsFailed with the text in the status line.
  p_.ConversionEnded(true, false, {});
  EXPECT_EQ(p_.State(), wsFinished);
  // Reaching wsFinished asks nothing of the components, so the log stays empty until the status
  // line is clicked.
  EXPECT_TRUE(fx_.Take().empty());
  EXPECT_TRUE(At(sbAdd).Enabled);
  EXPECT_FALSE(At(sbStartConvert).Enabled);
  EXPECT_TRUE(At(sbHi).Enabled && At(sbLo).Enabled);
  p_.StatusClicked();
  EXPECT_EQ(fx_.Take(), (Calls{"show /films/a_(Trelvix)_iphone.mp4"}));

  // The next file: the player buttons drive the preview player again, not the encoder.
  p_.FileAdded("/films/b_(Trelvix)_iphone.mp4", true);
  EXPECT_EQ(p_.PreviewMode(), 1);
  p_.PauseClicked();
  p_.PlayClicked();
  p_.StopClicked();
  // With a file loaded, Stop rewinds the preview player instead of stopping it. The state stays
  // wsFileLoaded and Stop is disabled afterwards.
  EXPECT_EQ(fx_.Take(), (Calls{"player pause", "player resume", "player rewind"}));
  EXPECT_EQ(p_.State(), wsFileLoaded);
  EXPECT_EQ(At(sbPlay), (TButtonLook{true, true, false}));
  EXPECT_FALSE(At(sbStop).Enabled);
}

TEST_F(Presenter, StopIsAsynchronousAndEndsInTheStoppedLook) {
  Converting();
  // The stop is only requested here. The state reaches wsStopped only when ConversionEnded
  // arrives.
  p_.StopClicked();  // the player's Stop stops the conversion while one runs
  EXPECT_EQ(fx_.Take(), (Calls{"encoder stop"}));
  EXPECT_EQ(p_.State(), wsStopping);
  EXPECT_EQ(p_.Status().Text, "Stopping...");
  EXPECT_FALSE(At(sbStop).Enabled);
  EXPECT_FALSE(At(sbAdd).Enabled);
  // While in wsStopping the second click is ignored, so the encoder is never asked to stop twice.
  p_.StopClicked();  // a second Stop asks nothing more
  EXPECT_TRUE(fx_.Take().empty());
  p_.ConversionEnded(false, false, {});
  EXPECT_EQ(p_.State(), wsStopped);
  EXPECT_TRUE(At(sbAdd).Enabled);
  EXPECT_TRUE(p_.Status().Text.contains("a_(Trelvix)_iphone.mp4"));
}

TEST_F(Presenter, AFailureShowsItsErrorInTheStatusLine) {
  Converting();
  p_.ConversionEnded(false, true, "Disk full");
  EXPECT_EQ(p_.State(), wsFailed);
  EXPECT_EQ(p_.Status().Kind, TStatus::TKind::skError);
  EXPECT_TRUE(p_.Status().Text.contains("Disk full"));
  EXPECT_TRUE(At(sbAdd).Enabled);
  // A late event from a run that has ended changes nothing.
  p_.ConversionEnded(true, false, {});
  EXPECT_EQ(p_.State(), wsFailed);
}

TEST_F(Presenter, AFinishedConversionWithAWarningSaysItBesideTheSavedFile) {
  Converting();
  // The optional fourth argument is a warning. The run still counts as finished, but the status
  // takes the error kind and keeps the show-in-folder click.
  p_.ConversionEnded(true, false, {}, "The input a.mkv ends early, at byte 65536");
  EXPECT_EQ(p_.State(), wsFinished);
  EXPECT_EQ(p_.Status().Kind, TStatus::TKind::skError);
  EXPECT_TRUE(p_.Status().Text.contains("a_(Trelvix)_iphone.mp4"));
  EXPECT_TRUE(p_.Status().Text.contains("ends early, at byte 65536"));
  EXPECT_EQ(p_.Status().Click, TStatus::TClick::ckShowInFolder);
}

// AddFailed with its default second argument leaves the loaded task in place. Passing false means
// the task was already given up, so the player is stopped and the state drops to idle.
TEST_F(Presenter, ACancelledDialogOrAFailedAddKeepsTheLoadedFile) {
  Load();
  p_.DialogCancelled();
  EXPECT_EQ(p_.State(), wsFileLoaded);
  EXPECT_TRUE(At(sbStartConvert).Enabled);
  p_.AddFailed("Cannot read junk.avi");
  EXPECT_EQ(p_.State(), wsFileLoaded);
  EXPECT_TRUE(At(sbStartConvert).Enabled);
  EXPECT_EQ(p_.Status().Kind, TStatus::TKind::skError);
  EXPECT_TRUE(fx_.Take().empty());
  // Once the old task was given up for the new file, nothing is left loaded.
  p_.AddFailed("Cannot write b_(Trelvix)_iphone.mp4", false);
  EXPECT_EQ(p_.State(), wsIdle);
  EXPECT_EQ(fx_.Take(), (Calls{"player stop"}));
  EXPECT_FALSE(At(sbStartConvert).Enabled);
}

TEST_F(Presenter, TheSubtitleSwitchCannotChangeWhileConverting) {
  Load();
  // The switch only appears once subtitles are loaded. Each click flips SubtitlesOn until a
  // conversion starts.
  p_.SubtitlesLoaded();
  EXPECT_EQ(At(sbSubOn), (TButtonLook{true, true, true}));
  p_.SubtitleSwitchClicked();
  EXPECT_FALSE(p_.SubtitlesOn());
  p_.SubtitleSwitchClicked();
  EXPECT_TRUE(p_.SubtitlesOn());
  p_.Convert();
  EXPECT_EQ(At(sbSubOn), (TButtonLook{false, true, true}));  // shows "on", cannot be changed
  p_.SubtitleSwitchClicked();
  EXPECT_TRUE(p_.SubtitlesOn());
  p_.PauseConversion();
  EXPECT_FALSE(At(sbSubOn).Enabled);
  p_.ConversionEnded(true, false, {});
  // After the run finishes, the switch is hidden, not merely disabled.
  EXPECT_FALSE(At(sbSubOn).Visible);
}

// While the film's tracks are being read, Convert is disabled and a Convert call is ignored.
// Clicking the status line asks for the read to be skipped, which frees Convert again.
TEST_F(Presenter, ConvertWaitsForTheFilmsSubtitlesUnlessTheReadIsSkipped) {
  Load();
  p_.TrackReadStarted();
  EXPECT_FALSE(At(sbStartConvert).Enabled);
  EXPECT_EQ(p_.Status().Kind, TStatus::TKind::skStep);
  EXPECT_TRUE(p_.Status().Text.contains("click to skip"));
  p_.Convert();
  EXPECT_EQ(p_.State(), wsFileLoaded);
  p_.StatusClicked();
  EXPECT_EQ(fx_.Take(), (Calls{"skip track read"}));
  EXPECT_TRUE(At(sbStartConvert).Enabled);
  EXPECT_FALSE(p_.Status().Text.contains("click to skip"));
}

TEST_F(Presenter, APlayerThatFailedLeavesThePlayerButtonsOff) {
  // Loading without a working player leaves Playback at pbNone. Every player button then stays
  // off, and Play asks nothing, while Convert still works.
  Load(false);
  EXPECT_EQ(p_.Playback(), pbNone);
  p_.PlayerFailed("no video device");
  EXPECT_EQ(p_.Status().Kind, TStatus::TKind::skError);
  for (TStateButton b : {sbPlay, sbPause, sbStop}) EXPECT_FALSE(At(b).Enabled) << b;
  EXPECT_TRUE(At(sbStartConvert).Enabled);
  p_.PlayClicked();
  EXPECT_TRUE(fx_.Take().empty());
}

TEST_F(Presenter, TheQualityPairTogglesUntilAFileIsLoaded) {
  // Each click before a file is loaded flips the quality, for example Hi to Lo to Hi for two
  // clicks. Once a file is loaded, clicks leave it at Hi.
  struct Case {
    const char* name;
    int clicks;
    bool loaded;
    profile::TQuality quality;
  };
  const Case cases[] = {
      {"no click", 0, false, profile::TQuality::Hi},
      {"one click", 1, false, profile::TQuality::Lo},
      {"two clicks", 2, false, profile::TQuality::Hi},
      {"loaded: fixed", 1, true, profile::TQuality::Hi},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case builds its own effects and presenter, so no quality or state carries over from the
    // case before.
    TRecordedEffects fx;
    TWindowPresenter p(fx);
    if (c.loaded) p.FileAdded("x.mp4", true);
    for (int i = 0; i < c.clicks; ++i) p.QualityClicked();
    EXPECT_EQ(p.Quality(), c.quality);
    const bool hi = c.quality == profile::TQuality::Hi;
    EXPECT_EQ(p.Look()[sbHi].Down, hi);
    EXPECT_EQ(p.Look()[sbLo].Down, !hi);
  }
}

// The answer follows the state. It is caClose when idle and caAsk while converting. After
// StopAndClose it is caWait until the encoder reports its end, and the presenter then closes the
// window itself.
TEST_F(Presenter, ClosingAsksDuringAConversionAndClosesOnceItHasStopped) {
  EXPECT_EQ(p_.CloseRequested(), TWindowPresenter::TCloseAnswer::caClose);
  Converting();
  EXPECT_EQ(p_.CloseRequested(), TWindowPresenter::TCloseAnswer::caAsk);
  p_.StopAndClose();
  EXPECT_EQ(fx_.Take(), (Calls{"encoder stop"}));
  EXPECT_EQ(p_.CloseRequested(), TWindowPresenter::TCloseAnswer::caWait);
  p_.ConversionEnded(false, false, {});
  EXPECT_EQ(fx_.Take(), (Calls{"close"}));
  EXPECT_EQ(p_.CloseRequested(), TWindowPresenter::TCloseAnswer::caClose);
  // Without a conversion the session's end closes at once.
  p_.StopAndClose();
  EXPECT_EQ(fx_.Take(), (Calls{"close"}));
}

// FileAdded is ignored while converting. The state and the output file of the running task stay as
// they were.
TEST_F(Presenter, NoFileIsAddedWhileAConversionRuns) {
  Converting();
  p_.FileAdded("/films/c.mp4", true);
  EXPECT_EQ(p_.State(), wsConverting);
  EXPECT_EQ(p_.OutputFile(), "/films/a_(Trelvix)_iphone.mp4");
}

}  // namespace
}  // namespace trelvix::app
