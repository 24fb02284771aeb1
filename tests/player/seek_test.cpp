// Seeking: by time while paused and playing, twice in a row, beyond the end, relative and by
// byte position.
#include <gtest/gtest.h>

#include <filesystem>

#include "player/player_test_util.h"

namespace trelvix::player::testing {
namespace {

class SeekTest : public ::testing::Test {
 protected:
  // Audio goes to the dummy device so seeks are not tied to sound hardware.
  void SetUp() override {
    LoadLibraries();
    UseDummyAudio();
  }
  // Each call writes to the same clip.mkv path, so a test uses only one clip from here.
  std::string Clip(double seconds) {
    const std::string path = dir_.File("clip.mkv");
    fixtures::MakeClip(path, SmallClip(seconds));
    return path;
  }
  test::TempDir dir_;
  test::LogCapture log_;
};

TEST_F(SeekTest, SeekWhilePausedShowsThePictureAtTheNewPositionAndStaysPaused) {
  const std::string clip = Clip(2.0);
  TFFPlayer player;
  TEventRecorder rec(player);
  ASSERT_TRUE(player.Open(clip)) << player.LastErrMsg();
  ASSERT_GE(WaitForPicture(player), 0);
  player.Pause();
  ASSERT_TRUE(player.Paused());

  // The int64 overload takes an absolute time in µs. The test reads CurrentFrame right after the
  // call and expects the new picture already there: 1000000 / 40000 = frame 25.
  player.Seek(static_cast<int64_t>(1000000), 0, true);
  int64_t pts = -1;
  runtime::TBitmap* bmp = player.CurrentFrame(pts);
  EXPECT_NEAR(pts, 1000000, 1000);
  EXPECT_EQ(BitmapFrameNumber(bmp), 25);
  ASSERT_TRUE(PumpUntil([&] { return SurfaceFrameNumber(player.Surface().Snapshot()) == 25; }));
  // The position event must report the new time within 1 ms, even though playback stays paused.
  ASSERT_TRUE(PumpUntil([&] { return std::llabs(rec.LastPosition() - 1000000) <= 1000; }));

  PumpFor(300);  // still paused on that picture
  EXPECT_TRUE(player.Paused());
  EXPECT_EQ(SurfaceFrameNumber(player.Surface().Snapshot()), 25);
  EXPECT_NEAR(player.CurrentPTS(), 1000000, 1000);
  EXPECT_EQ(BitmapFrameNumber(player.CurrentFrame()), 25);
  player.Stop(true);
}

TEST_F(SeekTest, ASecondSeekBeforeTheFirstRanHasNoEffect) {
  const std::string clip = Clip(2.0);
  TFFPlayer player;
  ASSERT_TRUE(player.Open(clip)) << player.LastErrMsg();
  ASSERT_GE(WaitForPicture(player), 0);
  player.Pause();
  PumpFor(200);  // the reader idles, looking at its requests every 10 ms
  // With false the call does not wait, so both requests are made before the reader picks up
  // either. Only the first takes effect: 1200000 / 40000 = frame 30, not frame 10.
  player.Seek(static_cast<int64_t>(1200000), 0, false);
  player.Seek(static_cast<int64_t>(400000), 0, false);
  // Waits for the seek to finish before reading the surface; a picture shown earlier could give a
  // false result.
  ASSERT_TRUE(PumpUntil([&] { return !player.Seeking(); }));
  ASSERT_TRUE(PumpUntil([&] { return SurfaceFrameNumber(player.Surface().Snapshot()) == 30; }))
      << SurfaceFrameNumber(player.Surface().Snapshot());
  PumpFor(100);
  EXPECT_EQ(SurfaceFrameNumber(player.Surface().Snapshot()), 30);
  player.Stop(true);
}

TEST_F(SeekTest, ASeekBeyondTheDurationGoesToTheDuration) {
  fixtures::ClipSpec spec = SmallClip(1.2);
  const std::string clip = dir_.File("end.mkv");
  fixtures::MakeClip(clip, spec);
  TFFPlayer player;
  TEventRecorder rec(player);
  int64_t duration = 0;
  player.SetOnFileOpen([&](TObject*, int64_t d, int, int, int&, int&) { duration = d; });
  ASSERT_TRUE(player.Open(clip)) << player.LastErrMsg();
  ASSERT_GE(WaitForPicture(player), 0);
  // 60 s is far beyond the 1.2 s clip. Playback must end, report the duration as its last
  // position, and show the clip's last frame.
  player.Seek(static_cast<int64_t>(60000000), 0, true);
  ASSERT_TRUE(PumpUntil([&] { return rec.Has(psEnd); }));
  ASSERT_TRUE(PumpUntil([&] { return rec.LastPosition() == duration; }));
  EXPECT_EQ(SurfaceFrameNumber(player.Surface().Snapshot()), fixtures::FrameCount(spec) - 1);
  player.Stop(true);
}

TEST_F(SeekTest, ARelativeSeekMovesFromTheCurrentPosition) {
  const std::string clip = Clip(2.0);
  TFFPlayer player;
  TEventRecorder rec(player);
  ASSERT_TRUE(player.Open(clip, nullptr, true)) << player.LastErrMsg();
  ASSERT_TRUE(PumpUntil([&] { return rec.Has(psPause); }));
  // The double overload is a relative seek in seconds. From the paused start, 0.8 s is 20 frames,
  // and 19..21 allows for the first or second picture being current.
  player.Seek(0.8, 0, true);
  int64_t pts = -1;
  const int n = BitmapFrameNumber(player.CurrentFrame(pts));
  EXPECT_GE(n, 19);
  EXPECT_LE(n, 21);
  EXPECT_EQ(pts, n * 40000);
  EXPECT_TRUE(player.Paused());
  player.Stop(true);
}

TEST_F(SeekTest, ASeekToTheStartReportsTheStartAtOnce) {
  const std::string clip = Clip(3.0);
  TFFPlayer player;
  ASSERT_TRUE(player.Open(clip)) << player.LastErrMsg();
  ASSERT_GE(WaitForPicture(player), 0);
  player.Seek(static_cast<int64_t>(2000000), 0, true);
  ASSERT_TRUE(PumpUntil([&] { return player.CurrentPTS() >= 2000000; }));
  // The first picture there has the time stamp 0: a time like any other.
  player.Seek(static_cast<int64_t>(0), 0, true);
  EXPECT_TRUE(
      PumpUntil([&] { return player.CurrentPTS() >= 0 && player.CurrentPTS() < 80000; }, 1000))
      << player.CurrentPTS();
  player.Stop(true);
}

TEST_F(SeekTest, RelativeSeeksWhilePausedAddUp) {
  const std::string clip = Clip(2.0);
  TFFPlayer player;
  TEventRecorder rec(player);
  ASSERT_TRUE(player.Open(clip, nullptr, true)) << player.LastErrMsg();
  ASSERT_TRUE(PumpUntil([&] { return rec.Has(psPause); }));
  // Each step of 0.5 s starts where the previous one landed. From the paused start they add up to
  // exactly 1000000 µs, frame 25.
  player.Seek(0.5, 0, true);
  player.Seek(0.5, 0, true);
  int64_t pts = -1;
  EXPECT_EQ(BitmapFrameNumber(player.CurrentFrame(pts)), 25);
  EXPECT_EQ(pts, 1000000);
  EXPECT_TRUE(player.Paused());
  player.Stop(true);
}

TEST_F(SeekTest, TheExternalClockRunsFromTheStart) {
  const std::string clip = Clip(2.0);
  TFFPlayer player;
  // With the external clock as master, a relative seek is measured from that clock and not from a
  // stream's time stamps.
  player.Setav_sync_type(AV_SYNC_EXTERNAL_CLOCK);
  ASSERT_TRUE(player.Open(clip)) << player.LastErrMsg();
  ASSERT_GE(WaitForPicture(player), 0);
  player.Pause();
  const int shown = SurfaceFrameNumber(player.Surface().Snapshot());
  ASSERT_GE(shown, 0);
  // A relative seek starts from the clock, which stands where the playback paused.
  player.Seek(0.4, 0, true);
  // 0.4 s is 10 frames after the shown one; +8..+14 allows for the clock standing slightly apart
  // from the shown picture.
  const int n = BitmapFrameNumber(player.CurrentFrame());
  EXPECT_GE(n, shown + 8);
  EXPECT_LE(n, shown + 14);
  player.Stop(true);
}

TEST_F(SeekTest, ASeekByBytesLandsInsideTheFile) {
  fixtures::ClipSpec spec = SmallClip(2.0);
  // An MPEG-TS file with MPEG-2 video and MP2 audio, the kind of format for which the player picks
  // byte-based seeking.
  spec.container = "mpegts";
  spec.video_codec = "mpeg2video";
  spec.audio_codec = "mp2";
  const std::string clip = dir_.File("clip.ts");
  fixtures::MakeClip(clip, spec);
  const auto size = static_cast<int64_t>(std::filesystem::file_size(clip));
  TFFPlayer player;
  TEventRecorder rec(player);
  ASSERT_TRUE(player.Open(clip, nullptr, true)) << player.LastErrMsg();
  ASSERT_TRUE(PumpUntil([&] { return rec.Has(psPause); }));
  EXPECT_EQ(player.seek_by_bytes(), 1);  // time stamps of this format may jump
  // Seeking to half the file's bytes should land near the middle of the 50 frames. 10..40 is wide
  // because byte offsets map to time only roughly.
  player.Seek(size / 2, sfByte, true);
  ASSERT_TRUE(PumpUntil([&] {
    const int n = SurfaceFrameNumber(player.Surface().Snapshot());
    return n >= 10 && n <= 40;
  })) << SurfaceFrameNumber(player.Surface().Snapshot());
  player.Stop(true);
}

}  // namespace
}  // namespace trelvix::player::testing
