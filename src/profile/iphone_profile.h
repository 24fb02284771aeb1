// The iPhone output profile: the records that turn any input into an MP4 an iPhone plays
// (H.264 480x320 at 25 fps, AAC stereo, "ipod" muxer), at the Hi or Lo quality level, written
// next to the input. Used by the window's Add file and by the CLI; main thread.
#pragma once

#include <string>

#include "encoder/option_records.h"
#include "profile/hd_profile.h"

namespace trelvix::decoder {
class TCustomDecoder;
}
namespace trelvix::runtime {
class TSettingsStore;
}

namespace trelvix::profile {

inline constexpr char kProgramName[] = "Trelvix to iPhone";
inline constexpr char kProgramVersion[] = "1.3";
inline constexpr char kMakerSite[] = "trelvix.example.org";
inline constexpr char kOutputFileExt[] = "_iphone.mp4";
// What an iPhone plays: 8-bit 4:2:0 H.264 in BT.709 limited range, AAC at 48 kHz at most.
inline constexpr char kPictureFormat[] = "yuv420p";
inline constexpr int kMaxAudioSampleRate = 48000;

// Hi and Lo: the first iPhones' 480x320 at 25 fps; HD: up to 1080p at the source's rate.
enum class TQuality { Hi, Lo, Hd };

// Where the window and the command line keep the deinterlacing choice: the text value
// "Deinterlace" ("auto", "on" or "off") under the program's key.
inline constexpr char kDeinterlaceKey[] = "\\Software\\Trelvix\\iPhone";
inline constexpr char kDeinterlaceValue[] = "Deinterlace";
// The stored choice; Auto when there is none or it is not one of the three.
engine::TDeinterlaceMode ReadDeinterlaceSetting(runtime::TSettingsStore& store);

class TIPhoneProfile {
 public:
  // The decoder that has just probed the file; it must still hold the file while the records are
  // built. Not owned.
  void SetSourceDecoder(decoder::TCustomDecoder* decoder) { FDecoder = decoder; }
  void SetQuality(TQuality q) { FQuality = q; }
  TQuality Quality() const { return FQuality; }
  // The input's audio stream to convert; -1 leaves the choice to the engine. By default
  // (kAutoAudioStream) the records take the track ChooseAudioTrack picks for the user's locale.
  static constexpr int kAutoAudioStream = -2;
  void SetAudioStream(int stream_index) { FAudioStream = stream_index; }
  int AudioStream() const { return FAudioStream; }
  // Whether interlaced pictures are deinterlaced: Auto (the default) those that say so.
  void SetDeinterlace(engine::TDeinterlaceMode mode) { FDeinterlace = mode; }
  engine::TDeinterlaceMode Deinterlace() const { return FDeinterlace; }

  // HD only: whether subtitles are to be burned in, and whether copying is allowed at all.
  // Either way the video is copied only when the iPhone plays it as it is.
  void SetBurnSubtitles(bool burn) { FBurnSubtitles = burn; }
  void SetAllowCopy(bool allow) { FAllowCopy = allow; }
  // What HD does with the probed file (copy or re-encode, and why).
  THdPlan HdPlan() const;

  // The output record for the probed file (its name chosen by OutputFileName).
  void BuildOutputOptions(encoder::TOutputOptions& out) const;
  // The input record: the probed file's name and the format the probe forced.
  void BuildInputOptions(encoder::TInputOptions& in) const;

 private:
  decoder::TCustomDecoder* FDecoder = nullptr;
  TQuality FQuality = TQuality::Hi;
  int FAudioStream = kAutoAudioStream;
  engine::TDeinterlaceMode FDeinterlace = engine::TDeinterlaceMode::Auto;
  bool FBurnSubtitles = false;
  bool FAllowCopy = true;

  int ChosenAudio() const;
};

}  // namespace trelvix::profile
