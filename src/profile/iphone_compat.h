// Which streams an iPhone plays as they are: the one table of codecs, profiles, levels, picture
// formats, sizes, rates and sound that the HD copy decision, --info's verdict and the tests
// share. Pure functions over plain facts, and the reading of those facts from a probed stream.
// Any thread.
#pragma once

#include <string>

struct AVStream;

namespace trelvix::profile {

// What the table needs to know of a video stream.
struct TVideoFacts {
  std::string codec;         // the library's short name: "h264", "hevc", "vp9" ...
  int profile = -99;         // the library's profile number; -99 unknown
  int level = -99;           // H.264: 10 x level (51); HEVC: 30 x level (153); -99 unknown
  std::string pixel_format;  // "yuv420p", "yuv420p10le" ...
  int width = 0, height = 0;
  double fps = 0;  // average pictures per second; 0 unknown
  bool interlaced = false;
};

// What the table needs to know of a sound stream.
struct TAudioFacts {
  std::string codec;  // "aac", "ac3", "eac3", "alac", "mp3", "opus" ...
  int profile = -99;  // AAC: the library's profile number
  int sample_rate = 0;
};

struct TPlayVerdict {
  bool plays = false;
  // Why not, in plain words ("VP9 is not played", "H.264 level 5.2 is above 5.1"); empty when
  // it plays.
  std::string reason;
};

// The largest picture and rate an iPhone plays as it is.
inline constexpr int kCopyMaxLongSide = 3840;
inline constexpr int kCopyMaxShortSide = 2160;
inline constexpr double kCopyMaxFps = 60.0;

// H.264 8-bit 4:2:0 Baseline/Main/High up to level 5.1, or HEVC Main/Main 10 up to level 5.1;
// at most 3840 x 2160 (either way up) and 60 pictures per second; progressive.
TPlayVerdict VideoPlaysOnIPhone(const TVideoFacts& v);
// AAC-LC, HE-AAC (v1, v2), AC-3, E-AC-3, ALAC, MP3; at most 48 kHz.
TPlayVerdict AudioPlaysOnIPhone(const TAudioFacts& a);

// A codec's name as people know it: "H.264", "HEVC", "VP9", "Opus", "AC-3" ...
std::string CodecDisplayName(const std::string& codec);

// The facts of a probed stream.
TVideoFacts VideoFactsOf(const AVStream* st);
TAudioFacts AudioFactsOf(const AVStream* st);

}  // namespace trelvix::profile
