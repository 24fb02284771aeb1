// Sources that go wrong while playing, read through the player's custom I/O: reads that fail
// (seeks must still run) and reads that stall in a way no interrupt reaches (the window must not
// freeze: stream switches and Stop return, a new file opens, and the stuck reader ends by
// itself once the source answers again).
#include <gtest/gtest.h>

#include <chrono>

#include "player/memory_source.h"
#include "player/player_test_util.h"
#include "player/two_audio_clip.h"

namespace trelvix::player::testing {
namespace {

class StallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadLibraries();
    UseDummyAudio();
  }
  std::string Clip(const std::string& name, double seconds) {
    const std::string path = dir_.File(name);
    fixtures::MakeClip(path, SmallClip(seconds));
    return path;
  }
  test::TempDir dir_;
  test::LogCapture log_;
};

TEST_F(StallTest, SeeksStillRunAfterAReadError) {
  log_.Allow("while reading file");
  log_.Allow("Read error");  // the demuxer's own words
  TMemorySource source(Clip("c.mkv", 2.0));
  source.FailFrom(source.Size() / 2);
  auto io = source.MakeIO();
  TFFPlayer player;
  player.SetCustomIO(io);
  ASSERT_TRUE(player.Open("damaged.mkv")) << player.LastErrMsg();
  ASSERT_TRUE(PumpUntil([&] { return log_.Contains("while reading file"); }));
  player.Pause();
  // A seek that does not wait ends, and the one after it runs too.
  player.Seek(static_cast<int64_t>(400000), 0, false);
  ASSERT_TRUE(PumpUntil([&] { return !player.Seeking(); }, 2000));
  source.FailFrom(-1);  // the medium answers again
  player.Seek(static_cast<int64_t>(200000), 0, true);
  EXPECT_FALSE(player.Seeking());
  EXPECT_TRUE(PumpUntil([&] { return SurfaceFrameNumber(player.Surface().Snapshot()) == 5; }))
      << SurfaceFrameNumber(player.Surface().Snapshot());
  player.Stop(true);
}

TEST_F(StallTest, AStalledSourceFreezesNothing) {
  const std::string two = dir_.File("two.mkv");
  MakeTwoAudioClip(Clip("c.mkv", 3.0), two, false);
  TMemorySource source(two);
  source.BlockFrom(source.Size() / 3);
  auto io = source.MakeIO();
  TFFPlayer player;
  player.SetCustomIO(io);
  ASSERT_TRUE(player.Open("stalled.mkv")) << player.LastErrMsg();
  ASSERT_GE(WaitForPicture(player), 0);
  ASSERT_TRUE(PumpUntil([&] { return source.Blocked(); }));

  // Switching streams while the reader is stuck returns, and the switch is made.
  ASSERT_EQ(player.AudioStreamIndex(), 1);
  player.SetAudioStreamIndex(2);
  EXPECT_EQ(player.AudioStreamIndex(), 2);
  EXPECT_EQ(player.LastErrMsg(), "");

  const auto start = std::chrono::steady_clock::now();
  player.Stop(true);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  EXPECT_LT(took.count(), 1000);
  EXPECT_FALSE(player.Playing());
  EXPECT_EQ(player.PlayState(), psStop);

  // The player opens and plays another file while the old reader still waits.
  ASSERT_TRUE(player.Open(Clip("next.mkv", 1.0))) << player.LastErrMsg();
  EXPECT_GE(WaitForPicture(player), 0);
  EXPECT_TRUE(source.Blocked());
  player.Stop(true);

  // Once the source answers, the left-behind reader ends and lets go of the I/O context.
  source.Release();
  EXPECT_TRUE(PumpUntil([&] { return io.use_count() == 1; }, 3000)) << io.use_count();
}

}  // namespace
}  // namespace trelvix::player::testing
