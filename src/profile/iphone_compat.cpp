/*
 * Judges whether a video or sound stream plays on an iPhone as it is, by checking a stream's facts
 * against fixed tables and limits, and reads those facts from a probed library stream.
 * VideoFactsOf and AudioFactsOf fill plain fact records from a stream's codec parameters;
 * VideoPlaysOnIPhone and AudioPlaysOnIPhone check the records step by step and return at the first
 * failed check. The returned reason uses CodecDisplayName for the codec. Nothing is shared between
 * calls.
 */
#include "profile/iphone_compat.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "media/ffapi.h"

namespace trelvix::profile {
namespace {

// Pairs a library profile number with the name used in reasons.
struct TNamed {
  int number;
  const char* name;
};

// The video profiles that play, with their names.
constexpr TNamed kH264Profiles[] = {{FF_PROFILE_H264_BASELINE, "Baseline"},
                                    {FF_PROFILE_H264_CONSTRAINED_BASELINE, "Baseline"},
                                    {FF_PROFILE_H264_MAIN, "Main"},
                                    {FF_PROFILE_H264_HIGH, "High"}};
// HEVC levels are 30 x the level, so 5.1 is 153.
constexpr TNamed kHevcProfiles[] = {{FF_PROFILE_HEVC_MAIN, "Main"},
                                    {FF_PROFILE_HEVC_MAIN_10, "Main 10"}};
constexpr int kH264MaxLevel = 51;      // 5.1
constexpr int kHevcMaxLevel = 51 * 3;  // 5.1
constexpr int kMaxAudioRate = 48000;

// The other H.264 profiles by name, for the reason given.
constexpr TNamed kOtherH264Profiles[] = {{FF_PROFILE_H264_EXTENDED, "Extended"},
                                         {FF_PROFILE_H264_HIGH_10, "High 10"},
                                         {FF_PROFILE_H264_HIGH_422, "High 4:2:2"},
                                         {FF_PROFILE_H264_HIGH_444_PREDICTIVE, "High 4:4:4"}};

// Scans the table and returns the name of the first entry with that number; nullptr means "not in
// the table", which is how callers tell an accepted profile.
template <size_t N>
const char* NameOf(const TNamed (&table)[N], int number) {
  for (const TNamed& t : table)
    if (t.number == number) return t.name;
  return nullptr;
}

// Turns a level in tenths into text: 51 gives "5.1", 52 gives "5.2".
std::string LevelText(int tenths) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%d.%d", tenths / 10, tenths % 10);
  return buf;
}

// A refusal carrying its reason.
TPlayVerdict No(std::string why) {
  return {false, std::move(why)};
}

}  // namespace

// Exact short names come from the list; anything else is upper-cased, so "vp6" gives "VP6".
std::string CodecDisplayName(const std::string& codec) {
  const std::pair<const char*, const char*> names[] = {
      {"h264", "H.264"},        {"hevc", "HEVC"},         {"vp8", "VP8"},
      {"vp9", "VP9"},           {"av1", "AV1"},           {"mpeg4", "MPEG-4 Part 2"},
      {"mpeg2video", "MPEG-2"}, {"mpeg1video", "MPEG-1"}, {"msmpeg4v3", "DivX 3"},
      {"wmv3", "WMV 9"},        {"vc1", "VC-1"},          {"theora", "Theora"},
      {"prores", "ProRes"},     {"mjpeg", "Motion JPEG"}, {"aac", "AAC"},
      {"ac3", "AC-3"},          {"eac3", "E-AC-3"},       {"alac", "ALAC"},
      {"mp3", "MP3"},           {"mp2", "MP2"},           {"opus", "Opus"},
      {"vorbis", "Vorbis"},     {"flac", "FLAC"},         {"dts", "DTS"},
      {"truehd", "TrueHD"},     {"wmav2", "WMA"}};
  for (const auto& [short_name, name] : names)
    if (codec == short_name) return name;
  // Every "pcm_..." variant, such as "pcm_s16le", shows as "PCM".
  if (codec.rfind("pcm_", 0) == 0) return "PCM";
  std::string up = codec;
  for (char& c : up) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // An empty codec name, as from a null stream, reads "an unknown codec".
  return up.empty() ? "an unknown codec" : up;
}

TPlayVerdict VideoPlaysOnIPhone(const TVideoFacts& v) {
  const bool h264 = v.codec == "h264", hevc = v.codec == "hevc";
  if (!h264 && !hevc) return No(CodecDisplayName(v.codec) + " is not played");
  const std::string name = CodecDisplayName(v.codec);
  if (h264) {
    // Profiles outside the accepted table are named from the second table only so the reason can
    // say which one it is; any other number reads "unknown".
    if (!NameOf(kH264Profiles, v.profile)) {
      const char* other = NameOf(kOtherH264Profiles, v.profile);
      return No(name + " profile " + (other ? other : "unknown") + " is not played");
    }
    // A level of 0 or below, including the default -99, is refused as unknown rather than as too
    // high.
    if (v.level <= 0 || v.level > kH264MaxLevel)
      return No(v.level <= 0 ? name + " of an unknown level is not copied"
                             : name + " level " + LevelText(v.level) + " is above 5.1");
    if (v.pixel_format != "yuv420p" && v.pixel_format != "yuvj420p")
      return No(name + " in " + (v.pixel_format.empty() ? "an unknown" : v.pixel_format) +
                " pictures is not played (8-bit 4:2:0 is)");
  } else {
    if (!NameOf(kHevcProfiles, v.profile))
      return No(name + (v.profile == FF_PROFILE_HEVC_REXT ? " profile Rext" : " of that profile") +
                " is not played (Main and Main 10 are)");
    if (v.level <= 0 || v.level > kHevcMaxLevel)
      return No(v.level <= 0 ? name + " of an unknown level is not copied"
                             : name + " level " + LevelText(v.level * 10 / 30) + " is above 5.1");
    if (v.pixel_format != "yuv420p" && v.pixel_format != "yuv420p10le")
      return No(name + " in " + (v.pixel_format.empty() ? "an unknown" : v.pixel_format) +
                " pictures is not played (4:2:0 in 8 or 10 bits is)");
  }
  // Comparing the long and short sides accepts either orientation: 2160x3840 passes like
  // 3840x2160.
  const int long_side = std::max(v.width, v.height), short_side = std::min(v.width, v.height);
  // A zero or negative side counts as an unknown size.
  if (short_side <= 0) return No("the picture's size is unknown");
  if (long_side > kCopyMaxLongSide || short_side > kCopyMaxShortSide)
    return No(std::to_string(v.width) + "x" + std::to_string(v.height) +
              " is larger than 3840x2160");
  // The 0.01 margin lets a rate read as a little over 60 pass; 60.02 is refused. A rate of 0
  // (unknown) passes this check.
  if (v.fps > kCopyMaxFps + 0.01) {
    char buf[64];
    // %.4g keeps four significant digits: 119.88 prints as "119.9".
    std::snprintf(buf, sizeof buf, "%.4g pictures per second are more than 60", v.fps);
    return No(buf);
  }
  if (v.interlaced) return No("interlaced pictures are not played");
  return {true, {}};
}

TPlayVerdict AudioPlaysOnIPhone(const TAudioFacts& a) {
  const std::string name = CodecDisplayName(a.codec);
  // AAC passes only as LC, HE or HE v2; the other accepted codecs have no profile check.
  if (a.codec == "aac") {
    if (a.profile != FF_PROFILE_AAC_LOW && a.profile != FF_PROFILE_AAC_HE &&
        a.profile != FF_PROFILE_AAC_HE_V2)
      return No(name + " of a profile other than LC or HE is not played");
  } else if (a.codec != "ac3" && a.codec != "eac3" && a.codec != "alac" && a.codec != "mp3") {
    return No(name + " is not played");
  }
  // The upper limit is checked first, so only a rate of 0 or below reaches the unknown-rate
  // refusal.
  if (a.sample_rate > kMaxAudioRate)
    return No(name + " at " + std::to_string(a.sample_rate) + " Hz is above 48000 Hz");
  if (a.sample_rate <= 0) return No(name + " at an unknown sample rate is not copied");
  return {true, {}};
}

// A null stream gives the default facts: an empty codec, -99 profile and level, and size 0.
TVideoFacts VideoFactsOf(const AVStream* st) {
  TVideoFacts v;
  if (!st) return v;
  const AVCodecParameters* par = st->codecpar;
  v.codec = ff::avcodec_get_name(par->codec_id);
  v.profile = par->profile;
  v.level = par->level;
  // When the format has no name, pixel_format stays empty, and the reason then says "an unknown".
  if (const char* n = ff::av_get_pix_fmt_name(static_cast<AVPixelFormat>(par->format)))
    v.pixel_format = n;
  v.width = par->width;
  v.height = par->height;
  // The average rate is used when both its parts are positive; otherwise the stream's r_frame_rate
  // is used.
  const AVRational r = st->avg_frame_rate.num > 0 && st->avg_frame_rate.den > 0 ? st->avg_frame_rate
                                                                                : st->r_frame_rate;
  // If neither rate is valid, fps is 0.
  v.fps = r.num > 0 && r.den > 0 ? double(r.num) / r.den : 0.0;
  // Only a known field order other than progressive counts as interlaced; an unknown order is
  // taken as progressive.
  v.interlaced = par->field_order != AV_FIELD_UNKNOWN && par->field_order != AV_FIELD_PROGRESSIVE;
  return v;
}

TAudioFacts AudioFactsOf(const AVStream* st) {
  TAudioFacts a;
  if (!st) return a;
  const AVCodecParameters* par = st->codecpar;
  a.codec = ff::avcodec_get_name(par->codec_id);
  a.profile = par->profile;
  a.sample_rate = par->sample_rate;
  return a;
}

}  // namespace trelvix::profile
