// The table of what an iPhone plays as it is, and what HD does with a file because of it.
#include "profile/iphone_compat.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "profile/hd_profile.h"

namespace trelvix::profile {
namespace {

// The defaults describe a 1920x1080 clip at 30 per second in yuv420p, and the last field is the
// interlaced flag, false here.
TVideoFacts Video(const char* codec, int profile, int level, const char* pix = "yuv420p",
                  int w = 1920, int h = 1080, double fps = 30) {
  return {codec, profile, level, pix, w, h, fps, false};
}

// H.264 levels are ten times their name (51 is 5.1) and HEVC levels thirty times (153 is 5.1, 183
// is 6.1). The cases that play stay at level 5.1 or below, within 3840x2160 either way up, at 60
// per second or less, and progressive. They use 4:2:0, 8-bit for H.264 (full range included) and 8
// or 10-bit for HEVC Main and Main 10. A level of -99 is refused as unknown.
TEST(IPhoneCompat, VideoThatPlaysAndWhyTheRestDoesNot) {
  TVideoFacts interlaced = Video("h264", FF_PROFILE_H264_HIGH, 40);
  interlaced.interlaced = true;
  const struct {
    const char* name;
    TVideoFacts facts;
    const char* refusal;  // nullptr: plays; else a part of the reason
  } cases[] = {
      {"H.264 Baseline", Video("h264", FF_PROFILE_H264_BASELINE, 30), nullptr},
      {"H.264 Constrained Baseline", Video("h264", FF_PROFILE_H264_CONSTRAINED_BASELINE, 31),
       nullptr},
      {"H.264 Main", Video("h264", FF_PROFILE_H264_MAIN, 40), nullptr},
      {"H.264 High 5.1 4K60", Video("h264", FF_PROFILE_H264_HIGH, 51, "yuv420p", 3840, 2160, 60),
       nullptr},
      {"H.264 full range 4:2:0", Video("h264", FF_PROFILE_H264_HIGH, 40, "yuvj420p"), nullptr},
      {"H.264 upright 4K", Video("h264", FF_PROFILE_H264_HIGH, 51, "yuv420p", 2160, 3840), nullptr},
      {"HEVC Main", Video("hevc", FF_PROFILE_HEVC_MAIN, 120), nullptr},
      {"HEVC Main 10 HDR 5.1", Video("hevc", FF_PROFILE_HEVC_MAIN_10, 153, "yuv420p10le"), nullptr},
      {"H.264 level 5.2", Video("h264", FF_PROFILE_H264_HIGH, 52), "level 5.2 is above 5.1"},
      {"H.264 High 10", Video("h264", FF_PROFILE_H264_HIGH_10, 40, "yuv420p10le"), "High 10"},
      {"H.264 High 4:2:2", Video("h264", FF_PROFILE_H264_HIGH_422, 40, "yuv422p"), "High 4:2:2"},
      {"H.264 High in 4:4:4 pictures", Video("h264", FF_PROFILE_H264_HIGH, 40, "yuv444p"),
       "yuv444p"},
      {"H.264 of an unknown profile", Video("h264", FF_PROFILE_UNKNOWN, 40), "unknown"},
      {"H.264 of an unknown level", Video("h264", FF_PROFILE_H264_HIGH, -99), "unknown level"},
      {"HEVC Rext", Video("hevc", FF_PROFILE_HEVC_REXT, 120, "yuv444p"), "Rext"},
      {"HEVC level 6.1", Video("hevc", FF_PROFILE_HEVC_MAIN, 183), "level 6.1 is above 5.1"},
      {"HEVC 12-bit", Video("hevc", FF_PROFILE_HEVC_MAIN_10, 120, "yuv420p12le"), "yuv420p12le"},
      {"larger than 4K", Video("h264", FF_PROFILE_H264_HIGH, 51, "yuv420p", 4096, 2160),
       "larger than 3840x2160"},
      {"more than 60 per second",
       Video("h264", FF_PROFILE_H264_HIGH, 51, "yuv420p", 1280, 720, 120), "more than 60"},
      {"interlaced", interlaced, "interlaced"},
      {"VP9", Video("vp9", 0, -99), "VP9 is not played"},
      {"AV1", Video("av1", 0, 8), "AV1 is not played"},
      {"MPEG-4 Part 2", Video("mpeg4", 0, 1), "MPEG-4 Part 2 is not played"},
      {"MPEG-2", Video("mpeg2video", 4, 8), "MPEG-2 is not played"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TPlayVerdict v = VideoPlaysOnIPhone(c.facts);
    // A verdict plays exactly when no refusal is expected, and then its reason must be empty; a
    // refusal's reason only has to contain the expected words.
    EXPECT_EQ(v.plays, c.refusal == nullptr) << v.reason;
    if (c.refusal)
      EXPECT_NE(v.reason.find(c.refusal), std::string::npos) << v.reason;
    else
      EXPECT_EQ(v.reason, "");
  }
}

// The sounds that play are AAC LC, HE or HE v2, AC-3, E-AC-3, ALAC and MP3 at up to 48000 Hz.
// Another AAC profile, a rate of 0, a rate above 48000 or any other codec listed is refused.
TEST(IPhoneCompat, SoundThatPlaysAndWhyTheRestDoesNot) {
  const struct {
    TAudioFacts facts;
    const char* refusal;
  } cases[] = {
      {{"aac", FF_PROFILE_AAC_LOW, 48000}, nullptr},
      {{"aac", FF_PROFILE_AAC_HE, 44100}, nullptr},
      {{"aac", FF_PROFILE_AAC_HE_V2, 24000}, nullptr},
      {{"ac3", -99, 48000}, nullptr},
      {{"eac3", -99, 48000}, nullptr},
      {{"alac", -99, 44100}, nullptr},
      {{"mp3", -99, 44100}, nullptr},
      {{"aac", FF_PROFILE_AAC_LOW, 96000}, "96000 Hz is above 48000 Hz"},
      {{"alac", -99, 192000}, "above 48000"},
      {{"aac", FF_PROFILE_AAC_MAIN, 48000}, "other than LC or HE"},
      {{"aac", FF_PROFILE_AAC_LOW, 0}, "unknown sample rate"},
      {{"opus", -99, 48000}, "Opus is not played"},
      {{"vorbis", -99, 44100}, "Vorbis is not played"},
      {{"flac", -99, 44100}, "FLAC is not played"},
      {{"dts", -99, 48000}, "DTS is not played"},
      {{"pcm_s16le", -99, 48000}, "PCM is not played"},
      {{"mp2", -99, 48000}, "MP2 is not played"},
  };
  for (const auto& c : cases) {
    // The trace names the codec and rate, because these cases have no names of their own.
    SCOPED_TRACE(c.facts.codec + " " + std::to_string(c.facts.sample_rate));
    const TPlayVerdict v = AudioPlaysOnIPhone(c.facts);
    EXPECT_EQ(v.plays, c.refusal == nullptr) << v.reason;
    // Only refusals are checked for their words; here the reason of a playable sound is not
    // examined.
    if (c.refusal) {
      EXPECT_NE(v.reason.find(c.refusal), std::string::npos) << v.reason;
    }
  }
}

// In these cases video is copied only when it plays, no subtitles are burned, deinterlacing is not
// On (both Auto and Off allow the copy) and copying is allowed. Sound is copied only alongside
// copied video and when it plays itself. hevc is set for the copied HEVC source, and with no video
// nothing is copied.
TEST(IPhoneCompat, HdCopiesOnlyWhatPlaysAndNeedsNoChange) {
  const TVideoFacts h264 = Video("h264", FF_PROFILE_H264_HIGH, 40);
  const TVideoFacts hevc = Video("hevc", FF_PROFILE_HEVC_MAIN_10, 153, "yuv420p10le");
  const TVideoFacts vp9 = Video("vp9", 0, -99);
  const TAudioFacts aac{"aac", FF_PROFILE_AAC_LOW, 48000};
  const TAudioFacts opus{"opus", -99, 48000};
  using D = engine::TDeinterlaceMode;
  const struct {
    const char* name;
    const TVideoFacts* video;
    const TAudioFacts* audio;
    bool burn;
    D deint;
    bool allow;
    bool copy_video, copy_audio, hevc;
    const char* reason;  // part of the video's or, when it is copied, the sound's reason
  } cases[] = {
      {"H.264 and AAC copied", &h264, &aac, false, D::Auto, true, true, true, false, ""},
      {"HEVC copied, Opus re-encoded", &hevc, &opus, false, D::Off, true, true, false, true,
       "Opus is not played"},
      {"video without sound", &h264, nullptr, false, D::Auto, true, true, false, false, ""},
      {"VP9 re-encoded with its sound", &vp9, &aac, false, D::Auto, true, false, false, false,
       "VP9"},
      {"subtitles to burn", &h264, &aac, true, D::Auto, true, false, false, false, "burned"},
      {"every picture deinterlaced", &h264, &aac, false, D::On, true, false, false, false,
       "deinterlaced"},
      {"copying switched off", &h264, &aac, false, D::Auto, false, false, false, false,
       "switched off"},
      {"sound only", nullptr, &aac, false, D::Auto, true, false, false, false, "no video"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const THdPlan p = PlanHd(c.video, c.audio, c.burn, c.deint, c.allow);
    EXPECT_EQ(p.copy_video, c.copy_video);
    EXPECT_EQ(p.copy_audio, c.copy_audio);
    EXPECT_EQ(p.hevc, c.hevc);
    // While the video is copied, the reason that matters is the sound's; otherwise the video's
    // reason explains the re-encoding.
    const std::string& reason = p.copy_video ? p.audio_reason : p.video_reason;
    EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    // find of an empty string always matches at 0, so an empty expected reason needs this exact
    // check.
    if (std::string(c.reason).empty()) {
      EXPECT_EQ(reason, "");
    }
  }
}

}  // namespace
}  // namespace trelvix::profile
