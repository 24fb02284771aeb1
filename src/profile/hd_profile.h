// The HD quality: the picture as sharp as today's iPhones show it. These are the decisions of
// its re-encoding (picture size, frame rate, H.264 level and rate cap), as small pure
// functions, and the output record that uses them. Any thread for the functions; the record is
// built on the main thread from a probed file.
#pragma once

#include <optional>
#include <string>

#include "encoder/option_records.h"
#include "profile/iphone_compat.h"

namespace trelvix::decoder {
class TCustomDecoder;
}

namespace trelvix::profile {

// The box an HD picture fits into: 1920 x 1080 lying, 1080 x 1920 upright.
inline constexpr int kHdLongSide = 1920;
inline constexpr int kHdShortSide = 1080;
// Above this many pictures per second the rate is divided down.
inline constexpr int kHdMaxFrameRate = 60;
// x264's constant quality and speed for HD.
inline constexpr int kHdCrf = 20;
inline constexpr char kHdPreset[] = "medium";
// AAC-LC stereo at 160 kb/s, 48 kHz (44.1 kHz kept).
inline constexpr int kHdAudioBitrate = 160000;

struct TRatio {
  int num = 0;
  int den = 0;
  bool Valid() const { return num > 0 && den > 0; }
  double Value() const { return Valid() ? double(num) / den : 0.0; }
  bool operator==(const TRatio&) const = default;
};

struct TFrameSize {
  int width = 0;
  int height = 0;
  bool operator==(const TFrameSize&) const = default;
};

// The size of the HD picture for a stored picture of `width` x `height` with pixels of shape
// `pixel_aspect` (invalid: square) shown turned by `rotation` degrees (0, 90, 180, 270): the
// shown picture (pixels made square, then turned) fitted inside 1920 x 1080, or 1080 x 1920 when
// it stands upright, never enlarged, both sides even. {0, 0} for a size that is not a picture.
TFrameSize HdFrameSize(int width, int height, TRatio pixel_aspect, int rotation);

struct THdFrameRate {
  TRatio rate;            // the output's rate (the tick of its time stamps when variable)
  bool variable = false;  // the pictures keep their own time stamps
};

// The HD rate for a stream whose average rate is `average` and whose real base rate (the
// finest rate its time stamps need) is `base`: the source's rate; one above 60 divided by the
// smallest whole number that brings it to 60 or less (120 to 60, 144 to 48). A stream whose
// average lies away from its base rate is variable: the pictures keep their times, on ticks of
// the base rate (brought to 60 or less as well). 25 when neither rate is known.
THdFrameRate HdFrameRate(TRatio average, TRatio base);

struct TH264Level {
  int level = 0;             // 10 times the level: 40 for 4.0, 42 for 4.2
  int max_rate_kbps = 0;     // the rate cap the level allows (kbit/s)
  int buffer_kbits = 0;      // the buffer the level allows (kbit)
  std::string Text() const;  // "4.2"
};

// The lowest H.264 level (at most 4.2) whose frame size and macroblock rate take a picture of
// `width` x `height` at `fps`; nullopt when even 4.2 does not.
std::optional<TH264Level> H264LevelFor(int width, int height, double fps);

// What HD does with a file: copy the video when an iPhone plays it as it is and nothing has to
// change in its pictures, and copy the sound along when that plays too (otherwise the sound is
// re-encoded alone).
struct THdPlan {
  bool copy_video = false;
  bool copy_audio = false;
  bool hevc = false;         // the copied video is HEVC (tagged 'hvc1')
  std::string video_reason;  // why the video is re-encoded; empty when copied
  std::string audio_reason;  // why the sound is re-encoded; empty when copied or none
};

// `video` and `audio` are null when the file has no such stream. Copying is ruled out by
// burned-in subtitles, by deinterlacing asked for every picture and by `allow_copy` false.
THdPlan PlanHd(const TVideoFacts* video, const TAudioFacts* audio, bool burn_subtitles,
               engine::TDeinterlaceMode deinterlace, bool allow_copy);

// The record of an HD copy for the probed file: the video copied into an MP4 ('hvc1' for
// HEVC), the sound copied or re-encoded as the plan says.
void BuildHdCopyOutputOptions(decoder::TCustomDecoder& probe, int audio_stream, const THdPlan& plan,
                              encoder::TOutputOptions& out);

// The video and audio fields of the HD re-encoding for the probed file: size, rate, level,
// x264 settings, AAC. The caller fills in what every quality shares (name, tracks, metadata).
void BuildHdOutputOptions(decoder::TCustomDecoder& probe, int audio_stream,
                          encoder::TOutputOptions& out);

}  // namespace trelvix::profile
