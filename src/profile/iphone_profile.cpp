#include "profile/iphone_profile.h"

#include <optional>
#include <stdexcept>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

#include "decoder/custom_decoder.h"
#include "profile/hd_profile.h"
#include "profile/output_naming.h"
#include "profile/recording_metadata.h"
#include "profile/track_choice.h"
#include "runtime/locale_utils.h"
#include "runtime/settings_store.h"

namespace trelvix::profile {

engine::TDeinterlaceMode ReadDeinterlaceSetting(runtime::TSettingsStore& store) {
  engine::TDeinterlaceMode mode = engine::TDeinterlaceMode::Auto;
  if (const auto key = store.OpenKey(kDeinterlaceKey, false))
    if (const auto text = key->ReadString(kDeinterlaceValue))
      if (!engine::ParseDeinterlaceMode(*text, mode)) mode = engine::TDeinterlaceMode::Auto;
  return mode;
}

int TIPhoneProfile::ChosenAudio() const {
  return FAudioStream != kAutoAudioStream
             ? FAudioStream
             : ChooseAudioTrack(*FDecoder, {}, runtime::UserLanguage()).StreamIndex;
}

THdPlan TIPhoneProfile::HdPlan() const {
  if (!FDecoder) throw std::logic_error("no source decoder");
  const AVFormatContext* ic = FDecoder->FileHandle();
  const int video = FDecoder->FirstVideoStreamIndex();
  int audio = ChosenAudio();
  if (audio < 0) audio = FDecoder->FirstAudioStreamIndex();
  std::optional<TVideoFacts> v;
  std::optional<TAudioFacts> a;
  if (ic && video >= 0) v = VideoFactsOf(ic->streams[video]);
  if (ic && audio >= 0 && FDecoder->IsAudioStream(audio)) a = AudioFactsOf(ic->streams[audio]);
  return PlanHd(v ? &*v : nullptr, a ? &*a : nullptr, FBurnSubtitles, FDeinterlace, FAllowCopy);
}

void TIPhoneProfile::BuildOutputOptions(encoder::TOutputOptions& out) const {
  if (!FDecoder) throw std::logic_error("no source decoder");
  const bool hi = FQuality == TQuality::Hi;
  out = encoder::TOutputOptions{};
  // A chosen audio track is mapped explicitly, with the first video stream before it (the
  // output's streams are video, then audio).
  const int audio = ChosenAudio();
  bool copy = false;
  if (FQuality == TQuality::Hd) {
    const THdPlan plan = HdPlan();
    copy = plan.copy_video;
    if (copy)
      BuildHdCopyOutputOptions(*FDecoder, audio, plan, out);
    else
      BuildHdOutputOptions(*FDecoder, audio, out);
  } else {
    out.ForceFormat = "ipod";
    out.VideoCodec = "libx264";
    out.AudioCodec = "libfaac";
    out.FrameSize = "480x320";
    out.FrameRate = "25";
    out.VideoBitrate = hi ? 600000 : 400000;
    out.VideoBitRateTolerance = hi ? 250000 : 96000;
    out.AudioBitrate = hi ? 128000 : 96000;
    out.AudioChannels = 2;
    out.VideoPreset = hi ? "default" : "fastfirstpass";
    out.ExtOptions = "vpre=ipod640";
    // AAC on the phone goes up to 48 kHz; lower rates stay the input's. Without a chosen track
    // the engine picks one: any track above the limit sets it.
    for (int i = 0; i < FDecoder->StreamCount(); ++i)
      if ((audio < 0 || i == audio) && FDecoder->IsAudioStream(i) &&
          FDecoder->ReadAudioStreamInfo(i).SampleRate > kMaxAudioSampleRate)
        out.AudioSampleRate = kMaxAudioSampleRate;
  }
  // The picture the phone plays, whatever the input's: the engine converts each picture into
  // this format and colours (tone mapping HDR) and the stream says so in its colour description.
  // A copied picture stays as it is.
  if (!copy)
    out.ExtOptions += std::string("\npix_fmt=") + kPictureFormat +
                      "\ncolor_primaries=bt709\ncolor_trc=bt709\ncolorspace=bt709\ncolor_range=tv"
                      "\nconform=1\ndeint=" +
                      (FDeinterlace == engine::TDeinterlaceMode::Off  ? "off"
                       : FDeinterlace == engine::TDeinterlaceMode::On ? "on"
                                                                      : "auto");
  // The file starts playing before it has all arrived: its index goes before the media data.
  out.ExtOptions += "\nmovflags=+faststart";
  // When and where the input was recorded, and with which camera, stay with the clip; without
  // them the output is stamped with the time of the conversion (Info.TimeStamp).
  const TMetadataList recorded = RecordingMetadata(FileMetadata(FDecoder->FileHandle()));
  for (const auto& [key, value] : recorded) out.ExtOptions += "\nmetadata=" + key + "=" + value;
  if (NeedsKeyedMetadata(recorded)) out.ExtOptions += "\nmovflags=+faststart+use_metadata_tags";
  out.VideoInputHook = !copy;
  out.CopyTimestamp = false;
  out.DisableSubtitle = true;
  out.FileExt = kOutputFileExt;
  out.Info.Author = kProgramName;
  out.Info.Comment = kMakerSite;
  out.Info.TimeStamp = 0;  // the moment the task is configured
  out.FileName = OutputFileName(FDecoder->FileName(), out.FileExt);
  if (audio >= 0) {
    if (FDecoder->FirstVideoStreamIndex() >= 0)
      out.ExtOptions += "\nmap=0:" + std::to_string(FDecoder->FirstVideoStreamIndex());
    out.ExtOptions += "\nmap=0:" + std::to_string(audio);
  }
}

void TIPhoneProfile::BuildInputOptions(encoder::TInputOptions& in) const {
  if (!FDecoder) throw std::logic_error("no source decoder");
  in = encoder::TInputOptions{};
  in.FileName = FDecoder->FileName();
  in.ForceFormat = FDecoder->ForceFormat();
}

}  // namespace trelvix::profile
