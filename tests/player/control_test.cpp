// The component around the playback: opening over a running playback, stopping, pausing and
// stepping, the play-time limit, per-playback options, failures and stream switching.
#include <gtest/gtest.h>

#include <dirent.h>

#include <filesystem>
#include <fstream>

#include <stdexcept>
#include <thread>

#include "media/ff_utils.h"
#include "player/player_messages.h"
#include "player/player_test_util.h"
#include "player/two_audio_clip.h"
#include "runtime/format.h"
#include "runtime/main_thread.h"

namespace trelvix::player::testing {
namespace {

// Counts the entries of /proc/self/task, where Linux keeps one entry per thread of this process.
// The "." and ".." entries are skipped. If the directory cannot be opened, the result is 0.
int ThreadCount() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') ++n;
    closedir(d);
  }
  return n;
}

// Base fixture for the player tests. Each test loads the libraries, sends sound to the dummy
// output, and makes its clips in its own temp dir. Tests that provoke log messages declare them
// with log_.Allow.
class ControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadLibraries();
    UseDummyAudio();
  }
  // first_number is the number drawn into a clip's first picture. It lets the pictures of two
  // clips be told apart when SurfaceFrameNumber reads them back.
  std::string Clip(const std::string& name, double seconds, int first_number = 0) {
    fixtures::ClipSpec spec = SmallClip(seconds);
    spec.first_number = first_number;
    const std::string path = dir_.File(name);
    fixtures::MakeClip(path, spec);
    return path;
  }
  test::TempDir dir_;
  test::LogCapture log_;
};

TEST_F(ControlTest, OpenWhilePlayingStopsTheOldPlaybackFirst) {
  const std::string a = Clip("a.mkv", 2.0);
  const std::string b = Clip("b.mkv", 1.0, 500);
  TFFPlayer player;
  TEventRecorder rec(player);
  ASSERT_TRUE(player.Open(a)) << player.LastErrMsg();
  const int first = WaitForPicture(player);
  ASSERT_GE(first, 0);
  // Clip a is numbered from 0 and clip b from 500, so a number under 500 shows that clip a is on
  // screen.
  ASSERT_LT(first, 500);
  ASSERT_TRUE(player.Open(b)) << player.LastErrMsg();
  // The old playback has ended completely, and told the host so, before the new one starts.
  const std::vector<TPlayState> states = rec.States();
  // Exactly psPlay then psStop by the time Open(b) returns: the old playback's stop is reported
  // before Open returns, not queued behind the new start.
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states[0], psPlay);
  EXPECT_EQ(states[1], psStop);
  EXPECT_EQ(player.FileName(), b);
  // Only clip b's pictures carry numbers of 500 and above.
  ASSERT_TRUE(PumpUntil([&] { return SurfaceFrameNumber(player.Surface().Snapshot()) >= 500; }));
  ASSERT_TRUE(PumpUntil([&] { return rec.States().size() >= 3; }));
  EXPECT_EQ(rec.States()[2], psPlay);
  player.Stop(true);
}

// With and without an OnState handler: the event thread ends in both cases.
class StopTest : public ControlTest, public ::testing::WithParamInterface<bool> {};

TEST_P(StopTest, StopWithWaitEndsEveryThreadOfThePlayback) {
  const std::string clip = Clip("c.mkv", 2.0);
  {
    TFFPlayer warm_up;  // lets the libraries start whatever threads they keep
    ASSERT_TRUE(warm_up.Open(clip));
    WaitForPicture(warm_up);
    warm_up.Stop(true);
  }
  // The baseline is counted after the warm-up, so threads the libraries keep alive are not
  // mistaken for playback threads.
  const int baseline = ThreadCount();
  TFFPlayer player;
  std::vector<TPlayState> states;
  // With the parameter true an OnState handler is installed. The event thread must end whether or
  // not it has a handler to call.
  if (GetParam()) player.SetOnState([&](TObject*, TPlayState s) { states.push_back(s); });
  ASSERT_TRUE(player.Open(clip)) << player.LastErrMsg();
  ASSERT_GE(WaitForPicture(player), 0);
  EXPECT_GE(ThreadCount(), baseline + 5);  // play, event, reader, video, refresh, audio
  player.Stop(true);
  // Equality with the baseline means Stop(true) has ended every playback thread by the time it
  // returns.
  EXPECT_EQ(ThreadCount(), baseline);
  EXPECT_FALSE(player.Playing());
  EXPECT_EQ(player.PlayState(), psStop);
  if (GetParam()) {
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.back(), psStop);
  }
}

// Runs StopTest once with false and once with true.
INSTANTIATE_TEST_SUITE_P(OnState, StopTest, ::testing::Bool());

TEST_F(ControlTest, StopWithoutWaitEndsThePlaybackSoon) {
  const std::string clip = Clip("c.mkv", 2.0);
  TFFPlayer player;
  TEventRecorder rec(player);
  ASSERT_TRUE(player.Open(clip));
  ASSERT_GE(WaitForPicture(player), 0);
  // Stop(false) returns without waiting, so psStop is only seen once pumped events deliver it.
  player.Stop(false);
  ASSERT_TRUE(PumpUntil([&] { return rec.Has(psStop); }));
  EXPECT_FALSE(player.Playing());
}

TEST_F(ControlTest, OpeningPausedLetsTwoPicturesThroughThenPauses) {
  const std::string clip = Clip("c.mkv", 2.0);
  TFFPlayer player;
  TEventRecorder rec(player);
  // The third argument true opens the file paused.
  ASSERT_TRUE(player.Open(clip, nullptr, true)) << player.LastErrMsg();
  ASSERT_TRUE(PumpUntil([&] { return rec.Has(psPause); }));
  EXPECT_EQ(rec.States(), (std::vector<TPlayState>{psPlay, psPause}));
  EXPECT_TRUE(player.Paused());
  PumpFor(300);
  const int n = SurfaceFrameNumber(player.Surface().Snapshot());
  EXPECT_GE(n, 0);
  // The clip runs at 25 pictures per second, so 40000 µs is one picture: only pictures 0 and 1 may
  // have been shown.
  EXPECT_LE(n, 1);
  EXPECT_LE(player.CurrentPTS(), 40000);
  player.Stop(true);
}

TEST_F(ControlTest, PauseResumeAndStepToNextFrame) {
  const std::string clip = Clip("c.mkv", 2.0);
  TFFPlayer player;
  TEventRecorder rec(player);
  ASSERT_TRUE(player.Open(clip, nullptr, true)) << player.LastErrMsg();
  ASSERT_TRUE(PumpUntil([&] { return rec.Has(psPause); }));
  PumpFor(200);
  const int before = SurfaceFrameNumber(player.Surface().Snapshot());
  ASSERT_GE(before, 0);
  // One step shows the next picture and pauses again. Up to three pictures of slack allow for
  // timing.
  player.StepToNextFrame();
  ASSERT_TRUE(PumpUntil([&] { return SurfaceFrameNumber(player.Surface().Snapshot()) > before; }));
  EXPECT_TRUE(rec.Has(psStep));
  ASSERT_TRUE(PumpUntil([&] { return player.Paused(); }));
  PumpFor(150);
  // Paused again after the next picture: nothing moves any more.
  const int stepped = SurfaceFrameNumber(player.Surface().Snapshot());
  EXPECT_GT(stepped, before);
  EXPECT_LE(stepped, before + 3);
  PumpFor(250);
  EXPECT_EQ(SurfaceFrameNumber(player.Surface().Snapshot()), stepped);
  EXPECT_TRUE(player.Paused());

  player.Resume();
  EXPECT_FALSE(player.Paused());
  ASSERT_TRUE(
      PumpUntil([&] { return SurfaceFrameNumber(player.Surface().Snapshot()) > stepped + 3; }));
  player.TogglePause();
  EXPECT_TRUE(player.Paused());
  ASSERT_TRUE(PumpUntil([&] { return rec.States().back() == psPause; }));
  const std::vector<TPlayState> states = rec.States();
  EXPECT_NE(std::find(states.begin(), states.end(), psResume), states.end());
  player.Stop(true);
}

TEST_F(ControlTest, PlayTimeWithLoopReturnsToTheStart) {
  const std::string clip = Clip("c.mkv", 2.0);
  TFFPlayer player;
  TEventRecorder rec(player);
  // A play time of 600000 µs with rtLoop on a 2 s clip.
  player.SetPlayTime(600000);
  player.SetRepeatType(rtLoop);
  ASSERT_TRUE(player.Open(clip)) << player.LastErrMsg();
  bool reached = false;
  // The positions must reach 0.6 s and later fall below 0.2 s, that is, jump back to the start.
  // The loop must never let the clip reach psEnd.
  ASSERT_TRUE(PumpUntil([&] {
    for (int64_t p : rec.Positions()) {
      if (p >= 600000) reached = true;
      if (reached && p < 200000) return true;
    }
    return false;
  }));
  EXPECT_FALSE(rec.Has(psEnd));
  player.Stop(true);
}

TEST_F(ControlTest, PlayTimeWithStopEndsThePlaybackWithoutWaiting) {
  const std::string clip = Clip("c.mkv", 2.0);
  TFFPlayer player;
  TEventRecorder rec(player);
  // A play time of 0.5 s with rtStop ends with psStop rather than psEnd, and the last reported
  // position lies between 0.5 s and 1 s.
  player.SetPlayTime(500000);
  player.SetRepeatType(rtStop);
  ASSERT_TRUE(player.Open(clip)) << player.LastErrMsg();
  ASSERT_TRUE(PumpUntil([&] { return rec.Has(psStop); }));
  EXPECT_FALSE(rec.Has(psEnd));
  EXPECT_GE(rec.LastPosition(), 500000);
  EXPECT_LT(rec.LastPosition(), 1000000);
}

TEST_F(ControlTest, PerPlaybackOptionsAreBackAtTheirDefaultsAfterThePlayback) {
  const std::string clip = Clip("c.mkv", 1.0);
  TFFPlayer player;
  player.SetPlayTime(5000000);
  player.SetRepeatType(rtLoop);
  player.Setstart_time(100000);
  player.SetVerticalFlip(true);
  player.Setwanted_audio_stream(0);
  ASSERT_TRUE(player.Open(clip)) << player.LastErrMsg();
  // The play time holds while the file plays. Stop(true) puts every per-playback option back to
  // its default: kNoTime, rtStop, no flip and stream -1. seek_by_bytes is also -1, although it was
  // never set.
  EXPECT_EQ(player.PlayTime(), 5000000);
  player.Stop(true);
  EXPECT_EQ(player.PlayTime(), kNoTime);
  EXPECT_EQ(player.RepeatType(), rtStop);
  EXPECT_EQ(player.start_time(), kNoTime);
  EXPECT_FALSE(player.VerticalFlip());
  EXPECT_EQ(player.wanted_audio_stream(), -1);
  EXPECT_EQ(player.seek_by_bytes(), -1);
  EXPECT_EQ(player.CurrentPTS(), -1);
}

TEST_F(ControlTest, AStartTimeBeginsThePlaybackThere) {
  const std::string clip = Clip("c.mkv", 2.0);
  TFFPlayer player;
  // At 25 pictures per second, a 1000000 µs start makes picture 25 the first one shown.
  player.Setstart_time(1000000);
  ASSERT_TRUE(player.Open(clip, nullptr, true)) << player.LastErrMsg();
  const int n = WaitForPicture(player);
  EXPECT_GE(n, 25);
  EXPECT_LE(n, 27);  // a slow machine may skip a picture
  player.Stop(true);
}

TEST_F(ControlTest, FailedOpensLeaveTheirMessage) {
  // Every message is allowed, because the three failing opens log different library texts.
  log_.Allow(".*");
  const std::string missing = dir_.File("missing.mkv");
  const std::string junk = dir_.File("junk.bin");
  fixtures::MakeRandomFile(junk, 4096);
  const std::string clip = Clip("c.mkv", 1.0);
  TFFPlayer player;
  TEventRecorder rec(player);
  EXPECT_FALSE(player.Open(missing));
  // A missing file gives the library's text for ENOENT, with the path.
  EXPECT_EQ(player.LastErrMsg(), media::LibErrorText(missing, AVERROR(ENOENT)));
  EXPECT_FALSE(player.Open(junk));
  // rfind at position 0 is a starts-with check: the message begins with the path and ": ", and the
  // library's own wording follows.
  EXPECT_EQ(player.LastErrMsg().rfind(junk + ": ", 0), 0u) << player.LastErrMsg();
  player.SetDisableAudio(true);
  player.SetDisableVideo(true);
  // With both audio and video disabled, no stream is left to play.
  EXPECT_FALSE(player.Open(clip));
  EXPECT_EQ(player.LastErrMsg(), runtime::Format(msg::kNoStreamToPlay, clip.c_str()));
  EXPECT_FALSE(player.Playing());
  PumpFor(50);
  // Failed opens send no state events.
  EXPECT_TRUE(rec.States().empty());
  // The player is still usable.
  player.SetDisableAudio(false);
  player.SetDisableVideo(false);
  ASSERT_TRUE(player.Open(clip)) << player.LastErrMsg();
  EXPECT_GE(WaitForPicture(player), 0);
  player.Stop(true);
}

TEST_F(ControlTest, StreamSwitchesAreCheckedAndRefusedWithTheirMessage) {
  const std::string clip = Clip("c.mkv", 2.0);  // stream 0 video, 1 audio
  TFFPlayer player;
  ASSERT_TRUE(player.Open(clip)) << player.LastErrMsg();
  EXPECT_EQ(player.VideoStreamIndex(), 0);
  EXPECT_EQ(player.AudioStreamIndex(), 1);
  // -1 means no subtitle stream is in use.
  EXPECT_EQ(player.SubtitleStreamIndex(), -1);
  // An index of the wrong media type gives kStreamTypeNotMatched. An index out of range, including
  // -1 and -2, gives kStreamIndexInvalid.
  struct Case {
    int type;
    int index;
    const char* message;
  } cases[] = {
      {kMediaTypeVideo, 1, msg::kStreamTypeNotMatched},
      {kMediaTypeAudio, 0, msg::kStreamTypeNotMatched},
      {kMediaTypeAudio, 7, msg::kStreamIndexInvalid},
      {kMediaTypeAudio, -1, msg::kStreamIndexInvalid},
      {kMediaTypeSubtitle, -2, msg::kStreamIndexInvalid},
      {kMediaTypeSubtitle, 1, msg::kStreamTypeNotMatched},
  };
  for (const Case& c : cases) {
    log_.Allow(c.message);
    if (c.type == kMediaTypeVideo) player.SetVideoStreamIndex(c.index);
    if (c.type == kMediaTypeAudio) player.SetAudioStreamIndex(c.index);
    if (c.type == kMediaTypeSubtitle) player.SetSubtitleStreamIndex(c.index);
    EXPECT_EQ(player.LastErrMsg(), c.message) << c.type << " " << c.index;
  }
  // Refused switches leave the current streams unchanged.
  EXPECT_EQ(player.VideoStreamIndex(), 0);
  EXPECT_EQ(player.AudioStreamIndex(), 1);
  player.Stop(true);
}

TEST_F(ControlTest, ASwitchToAStreamThatCannotBeDecodedKeepsTheOldOne) {
  log_.Allow(msg::kCodecOpenFailed);
  log_.Allow("Unknown|unsupported|codec");  // what the library says of the unknown codec
  const std::string clip = dir_.File("two.mkv");
  // The clip gets an extra audio stream at index 2. The refused switch below shows that its codec
  // cannot be opened.
  MakeTwoAudioClip(Clip("c.mkv", 2.0), clip, true);
  const std::string raw = dir_.File("sound.raw");
  // The sound is written to a raw file, so the test can check that it keeps flowing.
  UseDiskAudio(raw);
  TFFPlayer player;
  ASSERT_TRUE(player.Open(clip)) << player.LastErrMsg();
  ASSERT_EQ(player.AudioStreamIndex(), 1);
  ASSERT_GE(WaitForPicture(player), 0);
  player.SetAudioStreamIndex(2);
  EXPECT_EQ(player.LastErrMsg(), msg::kCodecOpenFailed);
  EXPECT_EQ(player.AudioStreamIndex(), 1);
  // The sound goes on.
  PumpFor(100);
  const auto before = std::filesystem::file_size(raw);
  // The test waits for 20000 more bytes, then reads them as 10000 16-bit samples. Not all of them
  // are zero, so real sound is still being written.
  ASSERT_TRUE(PumpUntil([&] { return std::filesystem::file_size(raw) > before + 20000; }));
  std::ifstream f(raw, std::ios::binary);
  f.seekg(static_cast<std::streamoff>(before));
  std::vector<int16_t> after(10000);
  f.read(reinterpret_cast<char*>(after.data()), 20000);
  EXPECT_NE(std::count(after.begin(), after.end(), 0), static_cast<long>(after.size()));
  player.Stop(true);
}

TEST_F(ControlTest, WithoutASoundDeviceTheFilePlaysSilently) {
  log_.Allow("sound device");
  fixtures::ClipSpec spec = fixtures::AudioOnly("mkv", "pcm_s16le");
  spec.seconds = 0.6;
  const std::string clip = dir_.File("a.mkv");
  fixtures::MakeClip(clip, spec);
  // A driver name that does not exist makes opening the sound device fail. UseDummyAudio is called
  // again at the end.
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  TFFPlayer player;
  TEventRecorder rec(player);
  ASSERT_TRUE(player.Open(clip)) << player.LastErrMsg();
  EXPECT_EQ(player.LastErrMsg(), "");
  // The missing device is only a warning: Open succeeds with an empty error message.
  EXPECT_EQ(player.LastWarning().rfind(msg::kNoAudioDevice, 0), 0u) << player.LastWarning();
  EXPECT_TRUE(log_.Contains(msg::kNoAudioDevice));
  // On the system clock: positions go to the end in about the clip's time.
  ASSERT_TRUE(PumpUntil([&] { return rec.Has(psEnd); }, 4000));
  // The clip is 0.6 s long, so the last position must be near 600000 µs, give or take 30000 µs.
  EXPECT_NEAR(static_cast<double>(rec.LastPosition()), 600000.0, 30000.0);
  player.Stop(true);
  UseDummyAudio();
}

TEST_F(ControlTest, PausingShowsNoMorePictures) {
  const std::string clip = Clip("c.mkv", 3.0);
  TFFPlayer player;
  ASSERT_TRUE(player.Open(clip)) << player.LastErrMsg();
  // Waiting for picture 5 makes sure playback is under way before the pause.
  ASSERT_TRUE(PumpUntil([&] { return SurfaceFrameNumber(player.Surface().Snapshot()) >= 5; }));
  player.Pause();
  const int paused_at = SurfaceFrameNumber(player.Surface().Snapshot());
  PumpFor(400);
  // At most a picture that was being drawn as the pause came.
  EXPECT_LE(SurfaceFrameNumber(player.Surface().Snapshot()), paused_at + 1);
  // The pictures that waited are shown after the resume.
  player.Resume();
  const int resumed_at = SurfaceFrameNumber(player.Surface().Snapshot());
  ASSERT_TRUE(
      PumpUntil([&] { return SurfaceFrameNumber(player.Surface().Snapshot()) > resumed_at; }));
  EXPECT_LE(SurfaceFrameNumber(player.Surface().Snapshot()), resumed_at + 2);
  player.Stop(true);
}

// A handler that runs while the main thread waits in the player (here for the stop, which
// tells the host psStop before it returns) cannot start the player over: Open is refused with a
// message and the stop stays a stop.
TEST_F(ControlTest, CallsWhileAWaitServesTheMainThreadDoNotStartOver) {
  const std::string clip = Clip("c.mkv", 2.0);
  const std::string other = Clip("other.mkv", 1.0, 100);
  log_.Allow(msg::kPlayerBusy);
  TFFPlayer player;
  bool tried = false, opened = true;
  // The handler tries Open only on the first psStop. tried keeps it from trying again.
  player.SetOnState([&](TObject*, TPlayState s) {
    if (s == psStop && !tried) {
      tried = true;
      opened = player.Open(other);
    }
  });
  ASSERT_TRUE(player.Open(clip)) << player.LastErrMsg();
  ASSERT_GE(WaitForPicture(player), 0);
  player.Stop(true);
  ASSERT_TRUE(tried);
  EXPECT_FALSE(opened);
  EXPECT_EQ(player.LastErrMsg(), msg::kPlayerBusy);
  EXPECT_FALSE(player.Playing());
}

// A call another thread hands to the main thread runs inside a seek that waits (the wait serves
// the main-thread queue). What it asks for must not start over under the wait: Open and stream
// switches are refused with a message, a stop does not wait there and ends the playback.
TEST_F(ControlTest, ControlCallsMadeInsideASeekWaitDoNotStartOver) {
  const std::string clip = Clip("c.mkv", 2.0);
  const std::string other = Clip("other.mkv", 1.0, 100);
  log_.Allow(msg::kPlayerBusy);
  enum TCall { kOpen, kSwitch, kStop };
  // Each kind of call gets a new player, opened and paused.
  for (const TCall call : {kOpen, kSwitch, kStop}) {
    SCOPED_TRACE(call);
    TFFPlayer player;
    ASSERT_TRUE(player.Open(clip)) << player.LastErrMsg();
    ASSERT_GE(WaitForPicture(player), 0);
    player.Pause();
    bool waiting = false, inside = false, opened = true;
    // inner runs on the main thread. inside records whether that happened during the seek's wait.
    const auto inner = [&] {
      inside = waiting;
      switch (call) {
        case kOpen:
          opened = player.Open(other);
          break;
        case kSwitch:
          player.SetAudioStreamIndex(1);
          break;
        case kStop:
          player.Stop(true);
          break;
      }
    };
    // The other thread's call is queued before the seek starts waiting.
    std::thread poster([&] { runtime::CallInMainThread(inner); });
    // The 50 ms give the poster time to queue its call before the seek starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    waiting = true;
    // Seeks to 400000 µs. The last argument true makes Seek wait, and that wait serves the
    // main-thread queue.
    player.Seek(static_cast<int64_t>(400000), 0, true);
    waiting = false;
    PumpFor(50);  // should the seek have ended without serving the queue
    poster.join();
    // This proves the queued call really ran inside the seek wait, not afterwards.
    ASSERT_TRUE(inside);
    if (call == kStop) {
      ASSERT_TRUE(PumpUntil([&] { return !player.Playing(); }, 2000));
      continue;
    }
    PumpFor(200);
    EXPECT_TRUE(player.Playing());
    EXPECT_EQ(player.FileName(), clip);
    // The seek landed at 0.4 s to within 1 ms, and the same file still plays.
    EXPECT_NEAR(player.CurrentPTS(), 400000, 1000);
    if (call == kOpen) {
      EXPECT_FALSE(opened);
    }
    // Both a refused Open and a refused switch leave kPlayerBusy, even though audio stream 1 is
    // already the one playing.
    EXPECT_EQ(player.LastErrMsg(), msg::kPlayerBusy);
    player.Stop(true);
  }
}

TEST_F(ControlTest, WithoutTheMainThreadEventsArriveOnTheEventThread) {
  const std::string clip = Clip("c.mkv", 0.6);
  TFFPlayer player;
  // With this off, handlers are called from the event thread, so they lock their shared state.
  // on_main records any call made on the main thread.
  player.SetTriggerEventInMainThread(false);
  std::mutex lock;
  std::vector<TPlayState> states;
  bool on_main = false;
  int positions = 0;
  player.SetOnState([&](TObject*, TPlayState s) {
    std::lock_guard g(lock);
    states.push_back(s);
    on_main = on_main || runtime::IsMainThread();
  });
  player.SetOnPosition([&](TObject*, int64_t) {
    std::lock_guard g(lock);
    ++positions;
    on_main = on_main || runtime::IsMainThread();
  });
  ASSERT_TRUE(player.Open(clip)) << player.LastErrMsg();
  // No pumping: the handlers do not need the main thread.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Polls for psEnd with a 5 s limit. ASSERT_LT ends the test if psEnd never comes.
  for (;;) {
    {
      std::lock_guard g(lock);
      if (std::find(states.begin(), states.end(), psEnd) != states.end()) break;
    }
    ASSERT_LT(std::chrono::steady_clock::now(), end);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  player.Stop(true);
  std::lock_guard g(lock);
  EXPECT_FALSE(on_main);
  // More than three position events for a 0.6 s clip.
  EXPECT_GT(positions, 3);
  EXPECT_EQ(states.front(), psPlay);
  EXPECT_EQ(states.back(), psStop);
}

TEST_F(ControlTest, TheDecoderDescribesThePlayingFile) {
  const std::string clip = Clip("c.mkv", 1.0);
  TFFPlayer player;
  ASSERT_TRUE(player.Open(clip, nullptr, true)) << player.LastErrMsg();
  // The file handle is set while a file is open and back to null after the stop.
  EXPECT_NE(player.Decoder().FileHandle(), nullptr);
  EXPECT_EQ(player.Decoder().VideoStreamCount(), 1);
  EXPECT_EQ(player.Decoder().AudioStreamCount(), 1);
  player.Stop(true);
  EXPECT_EQ(player.Decoder().FileHandle(), nullptr);
}

TEST_F(ControlTest, WithoutDisplayOnlyTheSoundPlays) {
  const std::string clip = Clip("c.mkv", 0.6);
  TFFPlayer player;
  TEventRecorder rec(player);
  // With the display disabled, no video stream is chosen (-1) and the surface gets no mode, yet
  // the sound plays to the end.
  player.SetDisableDisplay(true);
  ASSERT_TRUE(player.Open(clip)) << player.LastErrMsg();
  EXPECT_EQ(player.VideoStreamIndex(), -1);
  EXPECT_EQ(player.AudioStreamIndex(), 1);
  ASSERT_TRUE(PumpUntil([&] { return rec.Has(psEnd); }));
  EXPECT_FALSE(player.Surface().HasMode());
  EXPECT_GE(rec.LastPosition(), 500000);
  player.Stop(true);
}

TEST_F(ControlTest, ForcingAnInputFormat) {
  const std::string clip = Clip("c.mkv", 1.0);
  TFFPlayer player;
  // An unknown name throws std::invalid_argument. The inner catch checks the text and rethrows, so
  // EXPECT_THROW still sees the exception.
  EXPECT_THROW(
      {
        try {
          player.SetForceFormat("no-such-format");
        } catch (const std::invalid_argument& e) {
          EXPECT_STREQ(e.what(), "Unknown input format: no-such-format");
          throw;
        }
      },
      std::invalid_argument);
  player.SetForceFormat("matroska");
  // The short name is stored as the format's full name, "matroska,webm".
  EXPECT_EQ(player.ForceFormat(), "matroska,webm");
  ASSERT_TRUE(player.Open(clip)) << player.LastErrMsg();
  EXPECT_GE(WaitForPicture(player), 0);
  player.Stop(true);
  // An empty string clears the forced format.
  player.SetForceFormat("");
  EXPECT_EQ(player.ForceFormat(), "");
  EXPECT_EQ(player.Version(), "2.5");
}

}  // namespace
}  // namespace trelvix::player::testing
