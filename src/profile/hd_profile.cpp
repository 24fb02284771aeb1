#include "profile/hd_profile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

extern "C" {
#include <libavformat/avformat.h>
}

#include "decoder/custom_decoder.h"
#include "decoder/display_rotation.h"
#include "profile/iphone_profile.h"

namespace trelvix::profile {
namespace {

// Rounds to the nearest even number, at least 2.
int Even(double v) {
  return std::max(2, 2 * static_cast<int>(std::lround(v / 2.0)));
}

// One row of the H.264 level limits (Baseline/Main/High share the frame limits; the rate and
// buffer caps are those of Baseline and Main, which High's larger ones include).
struct TLevelLimits {
  int level;
  int max_mbps;  // macroblocks per second
  int max_fs;    // macroblocks per frame
  int max_br;    // kbit/s
  int max_cpb;   // kbit
};

constexpr TLevelLimits kLevels[] = {
    {10, 1485, 99, 64, 175},          {11, 3000, 396, 192, 500},
    {12, 6000, 396, 384, 1000},       {13, 11880, 396, 768, 2000},
    {20, 11880, 396, 2000, 2000},     {21, 19800, 792, 4000, 4000},
    {22, 20250, 1620, 4000, 4000},    {30, 40500, 1620, 10000, 10000},
    {31, 108000, 3600, 14000, 14000}, {32, 216000, 5120, 20000, 20000},
    {40, 245760, 8192, 20000, 25000}, {41, 245760, 8192, 50000, 62500},
    {42, 522240, 8704, 50000, 62500},
};

TRatio Ratio(AVRational r) {
  return {r.num, r.den};
}

}  // namespace

TFrameSize HdFrameSize(int width, int height, TRatio pixel_aspect, int rotation) {
  if (width <= 0 || height <= 0) return {};
  // Square pixels: a wide pixel widens the picture, a narrow one narrows it.
  double w = width, h = height;
  if (pixel_aspect.Valid()) w *= pixel_aspect.Value();
  if (rotation == 90 || rotation == 270) std::swap(w, h);
  const bool upright = h > w;
  const double box_w = upright ? kHdShortSide : kHdLongSide;
  const double box_h = upright ? kHdLongSide : kHdShortSide;
  const double scale = std::min({1.0, box_w / w, box_h / h});
  return {std::min(Even(w * scale), int(box_w)), std::min(Even(h * scale), int(box_h))};
}

THdFrameRate HdFrameRate(TRatio average, TRatio base) {
  THdFrameRate out;
  TRatio rate = average.Valid() ? average : base;
  if (!rate.Valid()) rate = {25, 1};
  // A stream whose pictures come at uneven times: its average lies away from the rate its time
  // stamps are counted in.
  if (average.Valid() && base.Valid() &&
      std::fabs(average.Value() - base.Value()) > 0.0005 * base.Value()) {
    out.variable = true;
    rate = base;
  }
  const double fps = rate.Value();
  if (fps > kHdMaxFrameRate) {
    const int divisor = static_cast<int>(std::ceil(fps / kHdMaxFrameRate - 1e-9));
    // 120000/1001 divided by 2 is 60000/1001: the denominator takes the divisor.
    const long long den = static_cast<long long>(rate.den) * divisor;
    const long long g = std::gcd(static_cast<long long>(rate.num), den);
    rate = {static_cast<int>(rate.num / g), static_cast<int>(den / g)};
  }
  out.rate = rate;
  return out;
}

std::string TH264Level::Text() const {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%d.%d", level / 10, level % 10);
  return buf;
}

std::optional<TH264Level> H264LevelFor(int width, int height, double fps) {
  if (width <= 0 || height <= 0 || !(fps > 0)) return std::nullopt;
  const int mb_w = (width + 15) / 16, mb_h = (height + 15) / 16;
  const int frame = mb_w * mb_h;
  const double rate = frame * fps;
  for (const TLevelLimits& l : kLevels) {
    // A side of the frame may be at most sqrt(8 * MaxFS) macroblocks long.
    const double side = std::sqrt(8.0 * l.max_fs);
    if (frame <= l.max_fs && mb_w <= side && mb_h <= side && rate <= l.max_mbps + 1e-6)
      return TH264Level{l.level, l.max_br, l.max_cpb};
  }
  return std::nullopt;
}

THdPlan PlanHd(const TVideoFacts* video, const TAudioFacts* audio, bool burn_subtitles,
               engine::TDeinterlaceMode deinterlace, bool allow_copy) {
  THdPlan plan;
  if (!video) {
    plan.video_reason = "there is no video to copy";
    return plan;
  }
  const TPlayVerdict plays = VideoPlaysOnIPhone(*video);
  if (!plays.plays)
    plan.video_reason = plays.reason;
  else if (burn_subtitles)
    plan.video_reason = "subtitles are burned into the picture";
  else if (deinterlace == engine::TDeinterlaceMode::On)
    plan.video_reason = "every picture is deinterlaced";
  else if (!allow_copy)
    plan.video_reason = "copying is switched off";
  if (!plan.video_reason.empty()) return plan;
  plan.copy_video = true;
  plan.hevc = video->codec == "hevc";
  if (audio) {
    const TPlayVerdict sound = AudioPlaysOnIPhone(*audio);
    plan.copy_audio = sound.plays;
    plan.audio_reason = sound.reason;
  }
  return plan;
}

namespace {

// The sound of HD: AAC-LC stereo, 160 kb/s, 48 kHz (44.1 kHz kept).
void HdAudio(decoder::TCustomDecoder& probe, int audio_stream, encoder::TOutputOptions& out) {
  out.AudioCodec = "aac";
  out.AudioChannels = 2;
  out.AudioBitrate = kHdAudioBitrate;
  int audio = audio_stream;
  if (audio < 0) audio = probe.FirstAudioStreamIndex();
  out.AudioSampleRate = 48000;
  if (audio >= 0 && probe.IsAudioStream(audio) &&
      probe.ReadAudioStreamInfo(audio).SampleRate == 44100)
    out.AudioSampleRate = 44100;
}

}  // namespace

void BuildHdCopyOutputOptions(decoder::TCustomDecoder& probe, int audio_stream, const THdPlan& plan,
                              encoder::TOutputOptions& out) {
  out.ForceFormat = "mp4";
  out.VideoCodec = "copy";
  // The phone refuses HEVC tagged 'hev1'.
  out.VideoTag = plan.hevc ? "hvc1" : "avc1";
  if (plan.copy_audio)
    out.AudioCodec = "copy";
  else
    HdAudio(probe, audio_stream, out);
}

void BuildHdOutputOptions(decoder::TCustomDecoder& probe, int audio_stream,
                          encoder::TOutputOptions& out) {
  out.ForceFormat = "mp4";
  out.VideoCodec = "libx264";
  HdAudio(probe, audio_stream, out);

  const AVFormatContext* ic = probe.FileHandle();
  const int video = probe.FirstVideoStreamIndex();
  int64_t level_rate_num = 25, level_rate_den = 1;
  TFrameSize size{kHdLongSide, kHdShortSide};
  if (ic && video >= 0) {
    const AVStream* st = ic->streams[video];
    const AVCodecParameters* par = st->codecpar;
    TRatio sar = Ratio(par->sample_aspect_ratio);
    if (!sar.Valid()) sar = Ratio(st->sample_aspect_ratio);
    size = HdFrameSize(par->width, par->height, sar, decoder::StreamDisplayRotation(st).Degrees);
    const THdFrameRate rate = HdFrameRate(Ratio(st->avg_frame_rate), Ratio(st->r_frame_rate));
    out.FrameRate = std::to_string(rate.rate.num) + "/" + std::to_string(rate.rate.den);
    // Pictures at uneven times keep them, on ticks of the rate.
    if (rate.variable) out.VideoSyncMethod = 2;
    level_rate_num = rate.rate.num;
    level_rate_den = rate.rate.den;
  }
  if (size.width <= 0) size = {kHdLongSide, kHdShortSide};
  out.FrameSize = std::to_string(size.width) + "x" + std::to_string(size.height);
  // Square pixels.
  out.FrameAspectRatio = std::to_string(size.width) + ":" + std::to_string(size.height);
  const std::optional<TH264Level> level =
      H264LevelFor(size.width, size.height, double(level_rate_num) / double(level_rate_den));
  // Beyond 4.2 (a tiny picture at a very high rate cannot happen after the rate rule; a size
  // does not either after the fitting): 4.2's limits still hold the stream within what plays.
  const TH264Level l = level ? *level : TH264Level{42, 50000, 62500};
  out.VideoMaxRate = l.max_rate_kbps * 1000;
  out.VideoBufSize = l.buffer_kbits * 1000;
  out.ExtOptions +=
      "\ncrf=" + std::to_string(kHdCrf) + "\npreset=" + kHdPreset + "\nlevel=" + l.Text();
}

}  // namespace trelvix::profile
