// The playback's clocks: the sound the device plays (behind what was handed over by what the
// device still holds, running with the wall clock between callbacks, never past what it was
// given, standing while paused) and the external clock; both read while another thread sets them.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "player/video_state.h"

namespace trelvix::player {
namespace {

TEST(AudioClockTest, RunsFromTheLastCallbackUpToWhatWasHandedOver) {
  TAudioClockState clock;
  clock.Reset(2.0);
  EXPECT_DOUBLE_EQ(clock.Get(5'000'000), 2.0);  // no callback yet: where the playback starts
  // Handed over up to 1.05 s; the device holds 50 ms of it: 1.0 s plays at the callback.
  clock.Set(1.0, 1.05, 10'000'000);
  EXPECT_NEAR(clock.Get(10'000'000), 1.0, 1e-9);
  EXPECT_NEAR(clock.Get(10'020'000), 1.02, 1e-9);
  EXPECT_NEAR(clock.Get(10'200'000), 1.05, 1e-9);  // starved: not past what it was given
}

TEST(AudioClockTest, StandsWhilePausedAndAtTheSeekTarget) {
  TAudioClockState clock;
  clock.Set(1.0, 2.0, 10'000'000);
  clock.Pause(10'100'000);
  EXPECT_NEAR(clock.Get(12'000'000), 1.1, 1e-9);
  clock.Reset(5.0);  // a seek while paused
  EXPECT_NEAR(clock.Get(13'000'000), 5.0, 1e-9);
  clock.Resume(14'000'000);
  EXPECT_NEAR(clock.Get(14'500'000), 5.0, 1e-9);  // until the next callback
  clock.Set(5.2, 5.3, 15'000'000);
  EXPECT_NEAR(clock.Get(15'010'000), 5.21, 1e-9);
}

TEST(AudioClockTest, TheExternalClockRunsFromItsSetTimeAndStandsWhilePaused) {
  TExternalClock clock;
  clock.Set(3.0, 1'000'000);
  EXPECT_NEAR(clock.Get(1'500'000), 3.5, 1e-9);
  clock.Pause(2'000'000);
  EXPECT_NEAR(clock.Get(9'000'000), 4.0, 1e-9);
  clock.Resume(10'000'000);
  EXPECT_NEAR(clock.Get(10'250'000), 4.25, 1e-9);
}

// The device's thread sets the clock while others read it.
TEST(AudioClockTest, ReadWhileSetFromAnotherThread) {
  TAudioClockState clock;
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int64_t i = 0; !stop; ++i) clock.Set(static_cast<double>(i), i + 1.0, i * 1000);
  });
  double last = -1;
  for (int i = 0; i < 20000; ++i) {
    const double v = clock.Get(int64_t{1} << 40);
    EXPECT_GE(v, last);  // whole updates only: each value is a limit, and they grow
    last = v;
  }
  stop = true;
  writer.join();
}

}  // namespace
}  // namespace trelvix::player
