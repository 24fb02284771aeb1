// The headless converter on inputs in today's picture formats and colours (high bit depths,
// 4:2:2 and 4:4:4, full range, RGB, palettes, grey, alpha, BT.601 and BT.2020, HDR PQ and HLG,
// interlaced TV) and surround sound at high rates: what comes out is what an iPhone plays, and
// looks like the same scene converted from a plain 8-bit BT.709 master.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "fixtures/fixtures.h"
#include "fixtures/pictures.h"
#include "media/ff_ptr.h"
#include "media/ffapi.h"
#include "support/temp_dir.h"

namespace trelvix {
namespace {

namespace fs = std::filesystem;
using fixtures::PictureClipSpec;
using fixtures::PictureColour;

using test::CliResult;

CliResult RunCli(const std::vector<std::string>& args, const std::string& err_file,
                 std::string* out = nullptr) {
  CliResult r = test::RunCli(args, err_file);
  if (out) *out = r.out;
  return r;
}

// The output's video stream as the phone sees it: codec, profile, level, and the pictures'
// format and colour description (from the H.264 stream itself: the 'ipod' container stores
// none).
struct VideoFacts {
  AVCodecID codec = AV_CODEC_ID_NONE;
  int profile = -1, level = -1;
  int format = -1, range = -1, primaries = -1, transfer = -1, matrix = -1;
  int frames = 0;
  double luma = 0;        // mean luma (8-bit code values)
  double saturation = 0;  // mean chroma distance from grey (8-bit code values)
  double ghost = 0;       // share of mid-grey pixels in the moving bar's rows (doubled edges)
};

VideoFacts ReadVideo(const std::string& path) {
  VideoFacts v;
  {
    AVFormatContext* raw = nullptr;
    if (ff::avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return v;
    media::InputFormatPtr ic(raw);
    ff::avformat_find_stream_info(ic.get(), nullptr);
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
      const AVCodecParameters* par = ic->streams[i]->codecpar;
      if (par->codec_type != AVMEDIA_TYPE_VIDEO) continue;
      v.codec = par->codec_id;
      v.profile = par->profile;
      v.level = par->level;
      break;
    }
  }
  double luma = 0, sat = 0, ghost = 0;
  int ghost_frames = 0;
  fixtures::ForEachVideoPicture(path, [&](const AVFrame& f) {
    ++v.frames;
    v.format = f.format;
    v.range = f.color_range;
    v.primaries = f.color_primaries;
    v.transfer = f.color_trc;
    v.matrix = f.colorspace;
    if (f.format != AV_PIX_FMT_YUV420P) return;
    double y_sum = 0, c_sum = 0;
    for (int y = 0; y < f.height; ++y)
      for (int x = 0; x < f.width; ++x) y_sum += f.data[0][y * f.linesize[0] + x];
    for (int y = 0; y < f.height / 2; ++y)
      for (int x = 0; x < f.width / 2; ++x) {
        const double u = f.data[1][y * f.linesize[1] + x] - 128.0;
        const double w = f.data[2][y * f.linesize[2] + x] - 128.0;
        c_sum += std::sqrt(u * u + w * w);
      }
    luma += y_sum / (f.width * f.height);
    sat += c_sum / ((f.width / 2) * (f.height / 2));
    // The bar crosses the lowest quarter: pixels there are either bar (white) or ground (dark);
    // mid-grey ones are edges, and many of them are a doubled, half-bright bar.
    if (v.frames > 1) {
      int mid = 0, total = 0;
      for (int y = f.height * 13 / 16; y < f.height * 15 / 16; ++y)
        for (int x = 0; x < f.width; ++x, ++total) {
          const int l = f.data[0][y * f.linesize[0] + x];
          mid += l > 70 && l < 170;
        }
      ghost += static_cast<double>(mid) / total;
      ++ghost_frames;
    }
  });
  if (v.frames) {
    v.luma = luma / v.frames;
    v.saturation = sat / v.frames;
  }
  if (ghost_frames) v.ghost = ghost / ghost_frames;
  return v;
}

class IPhonePicture : public ::testing::Test {
 protected:
  // Converts `input` with the extra arguments and returns the output's name.
  std::string Convert(const std::string& input, std::vector<std::string> args = {}) {
    args.push_back(input);
    const CliResult r = RunCli(args, tmp_.File("stderr.txt"));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const fs::path in(input);
    return (in.parent_path() / (in.stem().string() + "_(Trelvix)_iphone.mp4")).string();
  }
  // The plain master converted: 8-bit 4:2:0 BT.709, the reference for every other kind.
  const VideoFacts& Reference() {
    static const VideoFacts ref = [this] {
      test::TempDir dir;
      const std::string in = dir.File("master.mkv");
      fixtures::MakePictureClip(in, {});
      return ReadVideo(Convert(in));
    }();
    return ref;
  }
  test::TempDir tmp_;
};

void ExpectPhonePlays(const VideoFacts& v, const std::string& kind) {
  EXPECT_EQ(v.codec, AV_CODEC_ID_H264) << kind;
  EXPECT_TRUE(v.profile == 66 || v.profile == 578 || v.profile == 77 || v.profile == 100)
      << kind << ": profile " << v.profile;
  EXPECT_GT(v.level, 0) << kind;
  EXPECT_LE(v.level, 41) << kind;
  EXPECT_EQ(v.format, AV_PIX_FMT_YUV420P) << kind;
  EXPECT_EQ(v.range, AVCOL_RANGE_MPEG) << kind;
  EXPECT_EQ(v.primaries, AVCOL_PRI_BT709) << kind;
  EXPECT_EQ(v.transfer, AVCOL_TRC_BT709) << kind;
  EXPECT_EQ(v.matrix, AVCOL_SPC_BT709) << kind;
  EXPECT_GE(v.frames, 5) << kind;
}

TEST_F(IPhonePicture, EveryPictureFormatComesOutAsThePhonePlaysItInTheMastersColours) {
  struct Case {
    const char* kind;
    PictureClipSpec spec;
    double luma_tolerance;  // share of the reference's mean luma
    double sat_tolerance;   // share of the reference's mean saturation; < 0: not compared
  };
  const Case cases[] = {
      {"10-bit 4:2:0", {.pixel_format = "yuv420p10le"}, 0.03, 0.05},
      {"10-bit 4:2:2", {.pixel_format = "yuv422p10le"}, 0.03, 0.05},
      {"MJPEG full range 4:2:2",
       {.container = "avi", .codec = "mjpeg", .pixel_format = "yuvj422p"},
       0.03,
       0.08},
      {"4:4:4", {.pixel_format = "yuv444p"}, 0.03, 0.05},
      {"RGB", {.codec = "ffv1", .pixel_format = "bgr0"}, 0.03, 0.05},
      {"palette", {.codec = "png", .pixel_format = "pal8"}, 0.10, -1},
      {"grey", {.codec = "ffv1", .pixel_format = "gray"}, 0.05, -1},
      {"alpha", {.codec = "ffv1", .pixel_format = "yuva420p"}, 0.03, 0.05},
      {"BT.601 matrix", {.colour = PictureColour::Sdr601}, 0.03, 0.05},
      {"BT.2020 SDR 10-bit",
       {.pixel_format = "yuv420p10le", .colour = PictureColour::Sdr2020},
       0.05,
       0.10},
  };
  const VideoFacts& ref = Reference();
  ASSERT_GT(ref.luma, 30);
  ASSERT_GT(ref.saturation, 10);
  for (const Case& c : cases) {
    const std::string in =
        tmp_.File(std::string("in.") + (c.spec.container == "avi" ? "avi" : "mkv"));
    fixtures::MakePictureClip(in, c.spec);
    const std::string out = Convert(in);
    const VideoFacts v = ReadVideo(out);
    ExpectPhonePlays(v, c.kind);
    EXPECT_NEAR(v.luma, ref.luma, ref.luma * c.luma_tolerance) << c.kind;
    if (c.sat_tolerance >= 0) {
      EXPECT_NEAR(v.saturation, ref.saturation, ref.saturation * c.sat_tolerance) << c.kind;
    } else if (std::string(c.kind) == "grey") {
      EXPECT_LT(v.saturation, 2.0) << c.kind;
    }
    fs::remove(in);
    fs::remove(out);
  }
}

TEST_F(IPhonePicture, HdrIsToneMappedToTheSdrMastersBrightnessAndColours) {
  const VideoFacts& ref = Reference();
  for (const PictureColour colour : {PictureColour::Pq, PictureColour::Hlg}) {
    const char* kind = colour == PictureColour::Pq ? "PQ" : "HLG";
    const std::string in = tmp_.File(std::string("hdr_") + kind + ".mkv");
    fixtures::MakePictureClip(in, {.pixel_format = "yuv420p10le", .colour = colour});
    const VideoFacts v = ReadVideo(Convert(in));
    ExpectPhonePlays(v, kind);
    EXPECT_NEAR(v.luma, ref.luma, ref.luma * 0.15) << kind;
    EXPECT_GE(v.saturation, ref.saturation * 0.5) << kind;
    EXPECT_LE(v.saturation, ref.saturation * 1.3) << kind;
  }
}

TEST_F(IPhonePicture, InterlacedTvIsDeinterlacedAndProgressiveLeftAlone) {
  const std::string in = tmp_.File("tv.mkv");
  fixtures::MakePictureClip(
      in, {.codec = "mpeg2video", .width = 720, .height = 576, .frames = 6, .interlaced = true});
  const VideoFacts woven = ReadVideo(Convert(in));
  fs::rename(tmp_.File("tv_(Trelvix)_iphone.mp4"), tmp_.File("woven.mp4"));
  const VideoFacts blended = ReadVideo(Convert(in, {"--deinterlace", "off"}));
  ExpectPhonePlays(woven, "interlaced");
  // One picture out per picture in, at the same times: the deinterlacer changes no timing.
  EXPECT_EQ(woven.frames, blended.frames);
  EXPECT_EQ(woven.frames, 6);
  // Scaled with both fields, the moving bar shows twice at half brightness; deinterlaced once.
  EXPECT_GT(blended.ghost, 0.05);
  EXPECT_LT(woven.ghost, blended.ghost * 0.5);

  // A progressive picture of the same scene goes through untouched in either mode.
  const std::string prog = tmp_.File("prog.mkv");
  fixtures::MakePictureClip(
      prog, {.codec = "mpeg2video", .width = 720, .height = 576, .frames = 6, .interlaced = false});
  const VideoFacts a = ReadVideo(Convert(prog));
  fs::rename(tmp_.File("prog_(Trelvix)_iphone.mp4"), tmp_.File("prog_auto.mp4"));
  const VideoFacts b = ReadVideo(Convert(prog, {"--deinterlace", "off"}));
  EXPECT_DOUBLE_EQ(a.luma, b.luma);
  EXPECT_DOUBLE_EQ(a.ghost, b.ghost);
}

TEST_F(IPhonePicture, DeinterlaceOptionTakesOnlyItsThreeValues) {
  const std::string in = tmp_.File("x.mkv");
  fixtures::MakePictureClip(in, {.frames = 1});
  const CliResult r = RunCli({"--deinterlace", "sometimes", in}, tmp_.File("stderr.txt"));
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("auto, on or off"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(tmp_.File("x_(Trelvix)_iphone.mp4")));
}

TEST_F(IPhonePicture, HighRateSurroundSoundBecomesStereoAtMostFortyEightKilohertz) {
  struct Case {
    int rate, channels;
    int want_rate;
  };
  for (const Case c : {Case{96000, 6, 48000}, Case{88200, 2, 48000}, Case{44100, 2, 44100}}) {
    const std::string in = tmp_.File("sound.mkv");
    fixtures::MakeClip(in, {.container = "mkv",
                            .video_codec = "libx264",
                            .audio_codec = "flac",
                            .seconds = 1.0,
                            .sample_rate = c.rate,
                            .channels = c.channels,
                            .amplitude = 0.5});
    const std::string out = Convert(in);
    const fixtures::AudioSummary a = fixtures::DecodeAudio(out);
    EXPECT_EQ(a.sample_rate, c.want_rate) << c.rate << " Hz " << c.channels;
    EXPECT_EQ(a.channels, 2) << c.rate << " Hz " << c.channels;
    EXPECT_NEAR(a.dominant_hz, 440, 5);
    // The same tone on every channel: the mix keeps its level without clipping (a sine of peak
    // 0.5 has an RMS of 0.35).
    EXPECT_GT(a.rms, 0.2);
    EXPECT_LT(a.rms, 0.5);
    const fixtures::DecodedAudio mono = fixtures::DecodeAudioMono(out);
    float peak = 0;
    for (float s : mono.mono) peak = std::max(peak, std::fabs(s));
    EXPECT_LT(peak, 0.99f);
    fs::remove(in);
    fs::remove(out);
  }
}

TEST_F(IPhonePicture, InfoNamesThePicturesFormatColoursAndInterlacing) {
  const std::string hdr = tmp_.File("hdr.mkv");
  fixtures::MakePictureClip(
      hdr, {.pixel_format = "yuv420p10le", .colour = PictureColour::Pq, .frames = 2});
  std::string text;
  ASSERT_EQ(RunCli({"--info", hdr}, tmp_.File("stderr.txt"), &text).exit_code, 0);
  EXPECT_NE(text.find("Picture: yuv420p10le, 10-bit 4:2:0, limited range, primaries bt2020, "
                      "transfer smpte2084, matrix bt2020nc, HDR PQ, progressive"),
            std::string::npos)
      << text;
  const std::string tv = tmp_.File("tv.mkv");
  fixtures::MakePictureClip(tv, {.codec = "mpeg2video", .frames = 2, .interlaced = true});
  text.clear();
  ASSERT_EQ(RunCli({"--info", tv}, tmp_.File("stderr.txt"), &text).exit_code, 0);
  EXPECT_NE(text.find("yuv420p, 8-bit 4:2:0, limited range, primaries bt709, transfer bt709, "
                      "matrix bt709, SDR, interlaced (top field first)"),
            std::string::npos)
      << text;
}

}  // namespace
}  // namespace trelvix
