// The decisions of the HD re-encoding: picture size, frame rate and H.264 level.
#include "profile/hd_profile.h"

#include <gtest/gtest.h>

#include "profile/quality_name.h"

namespace trelvix::profile {
namespace {

// The shown width is the width times sar, e.g. 720 x 64 / 45 = 1024, and a quarter turn (90 or
// 270) swaps the sides. The result is shrunk, never enlarged, into 1920x1080, or into 1080x1920
// when the picture is taller than wide: 4096x2160 scales by 1920/4096 to a height of 1012.5 and
// gives 1012, while an unscaled 321x241 grows to the even 322x242.
TEST(HdProfile, PictureSizeFitsTheShownPictureIntoFullHdWithSquareEvenPixels) {
  struct Case {
    const char* name;
    int width, height;
    TRatio sar;
    int rotation;
    TFrameSize expected;
  };
  const Case cases[] = {
      {"1080p stays", 1920, 1080, {1, 1}, 0, {1920, 1080}},
      {"4K becomes 1080p", 3840, 2160, {1, 1}, 0, {1920, 1080}},
      {"a phone's upright 4K clip", 3840, 2160, {1, 1}, 90, {1080, 1920}},
      {"an upright clip turned the other way", 1920, 1080, {1, 1}, 270, {1080, 1920}},
      {"upside down stays lying", 1280, 720, {1, 1}, 180, {1280, 720}},
      {"PAL 16:9 anamorphic", 720, 576, {64, 45}, 0, {1024, 576}},
      {"PAL 4:3", 720, 576, {16, 15}, 0, {768, 576}},
      {"HDV 1440x1080 with wide pixels", 1440, 1080, {4, 3}, 0, {1920, 1080}},
      {"narrow pixels narrow the picture", 1920, 1080, {3, 4}, 0, {1440, 1080}},
      {"unknown pixel shape is square", 640, 480, {0, 1}, 0, {640, 480}},
      {"never enlarged", 320, 240, {1, 1}, 0, {320, 240}},
      {"odd sides become even", 321, 241, {1, 1}, 0, {322, 242}},
      {"cinema 4K keeps its shape", 4096, 2160, {1, 1}, 0, {1920, 1012}},
      {"wider than 16:9 is bound by its width", 2560, 1080, {1, 1}, 0, {1920, 810}},
      {"a tall picture is bound by its height", 1200, 2400, {1, 1}, 0, {960, 1920}},
      {"a square picture lies", 2000, 2000, {1, 1}, 0, {1080, 1080}},
      {"no picture", 0, 1080, {1, 1}, 0, {0, 0}},
  };
  // The cases include sar {0, 1}, which counts as square pixels, and a zero width, which gives
  // 0x0.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TFrameSize got = HdFrameSize(c.width, c.height, c.sar, c.rotation);
    EXPECT_EQ(got.width, c.expected.width);
    EXPECT_EQ(got.height, c.expected.height);
  }
}

// A rate above 60 is divided by the smallest whole number that brings it to 60 or less, so 144 / 3
// = 48 and 61 / 2 = 30.5, which is kept as 61/2. When the average differs from the base rate, the
// source counts as variable and the base rate is the one reduced, as 120 becomes 60. With no
// average the base rate is taken, and with neither the result is 25.
TEST(HdProfile, FrameRateIsTheSourcesBroughtToSixtyByAWholeDivisor) {
  struct Case {
    const char* name;
    TRatio average, base;
    TRatio expected;
    bool variable;
  };
  const Case cases[] = {
      {"25", {25, 1}, {25, 1}, {25, 1}, false},
      {"NTSC film", {24000, 1001}, {24000, 1001}, {24000, 1001}, false},
      {"60 stays", {60, 1}, {60, 1}, {60, 1}, false},
      {"120 halved", {120, 1}, {120, 1}, {60, 1}, false},
      {"119.88 halved", {120000, 1001}, {120000, 1001}, {60000, 1001}, false},
      {"144 to 48", {144, 1}, {144, 1}, {48, 1}, false},
      {"240 to 60", {240, 1}, {240, 1}, {60, 1}, false},
      {"61 to 30.5", {61, 1}, {61, 1}, {61, 2}, false},
      {"only a base rate", {0, 0}, {30, 1}, {30, 1}, false},
      {"no rate at all", {0, 0}, {0, 1}, {25, 1}, false},
      {"a phone's variable rate keeps its time stamps", {2997, 100}, {30, 1}, {30, 1}, true},
      {"variable on a fine clock", {5000, 201}, {120, 1}, {60, 1}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const THdFrameRate got = HdFrameRate(c.average, c.base);
    EXPECT_EQ(got.rate.num, c.expected.num);
    EXPECT_EQ(got.rate.den, c.expected.den);
    EXPECT_EQ(got.variable, c.variable);
  }
}

// Only size and rate decide the level, so upright 1080p30 gets 4.0 just like 1080p30. A level
// number is ten times its name (42 is 4.2), and max_rate_kbps comes with it: 4000, 14000, 20000,
// 20000 and 50000 for 2.1, 3.1, 3.2, 4.0 and 4.2.
TEST(HdProfile, LevelIsTheLowestThatTakesSizeAndRateUpToFourTwo) {
  struct Case {
    const char* name;
    int width, height;
    double fps;
    int level;  // 0: none fits
    int max_rate_kbps;
  };
  const Case cases[] = {
      {"1080p30", 1920, 1080, 30, 40, 20000},
      {"1080p25", 1920, 1080, 25, 40, 20000},
      {"1080p60", 1920, 1080, 60, 42, 50000},
      {"1080p50", 1920, 1080, 50, 42, 50000},
      {"upright 1080p30", 1080, 1920, 30, 40, 20000},
      {"720p30", 1280, 720, 30, 31, 14000},
      {"720p60", 1280, 720, 60, 32, 20000},
      {"PAL wide at 25", 1024, 576, 25, 31, 14000},
      {"480x320 at 25", 480, 320, 25, 21, 4000},
      {"1080p at 64 is 4.2's last", 1920, 1080, 64, 42, 50000},
      {"1080p at 65 is beyond 4.2", 1920, 1080, 65, 0, 0},
      {"4K is beyond 4.2", 3840, 2160, 30, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<TH264Level> got = H264LevelFor(c.width, c.height, c.fps);
    // When no level up to 4.2 holds the size and rate, as for 1080p65 or 4K, no value is returned.
    if (c.level == 0) {
      EXPECT_FALSE(got.has_value());
      continue;
    }
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->level, c.level);
    EXPECT_EQ(got->max_rate_kbps, c.max_rate_kbps);
  }
  EXPECT_EQ((TH264Level{42, 0, 0}).Text(), "4.2");
}

TEST(HdProfile, QualityNamesReadBackAndNothingElseIsOne) {
  for (const TQuality q : {TQuality::Hi, TQuality::Lo, TQuality::Hd}) {
    // parsed starts on another quality, so only a real parse can make it equal q.
    TQuality parsed = q == TQuality::Hi ? TQuality::Lo : TQuality::Hi;
    EXPECT_TRUE(ParseQuality(QualityName(q), parsed));
    EXPECT_EQ(parsed, q);
  }
  TQuality q = TQuality::Lo;
  EXPECT_TRUE(ParseQuality("HD", q));
  EXPECT_EQ(q, TQuality::Hd);
  // Empty, partial, longer and trailing-space names all fail and leave the target as it was.
  for (const char* bad : {"", "h", "high", "hd ", "1080"}) {
    TQuality unchanged = TQuality::Lo;
    EXPECT_FALSE(ParseQuality(bad, unchanged)) << bad;
    EXPECT_EQ(unchanged, TQuality::Lo);
  }
}

}  // namespace
}  // namespace trelvix::profile
