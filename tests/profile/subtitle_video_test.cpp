// What the subtitle burn-in is told of a probed video: the first video stream's average frame
// rate (whatever stream comes first), 25 without one, the shape of its pixels and the height of
// the converted picture.
#include <gtest/gtest.h>

#include <string>

#include "decoder/custom_decoder.h"
#include "fixtures/fixtures.h"
#include "media/ff_load.h"
#include "profile/subtitle_video.h"
#include "support/temp_dir.h"

namespace trelvix::profile {
namespace {

TEST(SubtitleVideo, FirstVideoStreamsRateAndPixelShape) {
  ASSERT_TRUE(media::FFLoader().Load(media::kEncoderLibraries)) << media::FFLoader().LastErrMsg();
  test::TempDir dir;
  struct Case {
    const char* name;
    fixtures::ClipSpec spec;
    double fps;
    double pixel;
  };
  fixtures::ClipSpec audio_first = fixtures::Preset("mkv");
  audio_first.audio_first = true;
  audio_first.fps = {30000, 1001};
  audio_first.seconds = 0.5;
  fixtures::ClipSpec anamorphic = fixtures::VideoOnly("mkv", "mpeg4");
  anamorphic.sar = {16, 11};
  anamorphic.seconds = 0.5;
  fixtures::ClipSpec audio_only = fixtures::AudioOnly("mkv", "aac");
  audio_only.seconds = 0.5;
  const Case cases[] = {
      {"audio_first.mkv", audio_first, 30000.0 / 1001, 1.0},
      {"anamorphic.mkv", anamorphic, 25.0, 16.0 / 11},
      {"audio_only.mkv", audio_only, 25.0, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::MakeClip(dir.File(c.name), c.spec);
    decoder::TCustomDecoder d;
    ASSERT_TRUE(d.LoadFile(dir.File(c.name))) << d.LastErrMsg();
    const subtitles::TSubtitleVideo v = SubtitleVideo(d);
    EXPECT_NEAR(v.FrameRate, c.fps, 1e-6);
    EXPECT_NEAR(v.PixelAspect, c.pixel, 1e-3);
    EXPECT_EQ(v.ShownHeight, kShownPictureHeight);
  }
}

}  // namespace
}  // namespace trelvix::profile
