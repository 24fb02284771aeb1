/*
 * Builds the --info text for a probed file. It first reports the container and then each video and
 * audio stream of the open file, using the checks in iphone_compat, and heads the list with a
 * "plays" or "does not play" line. After that it runs a temporary HD profile over the same probe
 * to say what HD would copy or re-encode.
 */
#include "profile/iphone_verdict.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include "decoder/custom_decoder.h"
#include "profile/iphone_compat.h"
#include "profile/iphone_profile.h"

namespace trelvix::profile {

std::string IPhoneVerdictText(decoder::TCustomDecoder& probe, bool allow_copy) {
  const AVFormatContext* ic = probe.FileHandle();
  // Without an open file the text is empty.
  if (!ic) return {};
  std::string streams;
  // The phone opens MP4 and QuickTime files only.
  const std::string format = ic->iformat ? ic->iformat->name : "";
  // A substring test, so a demuxer whose name lists "mp4" among others counts; an unnamed format
  // does not.
  bool all_play = format.find("mp4") != std::string::npos;
  if (!all_play)
    streams += "  container: " + (format.empty() ? std::string("this kind") : format) +
               " is not opened (the copy goes into an MP4)\n";
  for (unsigned i = 0; i < ic->nb_streams; ++i) {
    const AVStream* st = ic->streams[i];
    const AVMediaType type = st->codecpar->codec_type;
    // Subtitle, data and other streams are not judged.
    if (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO) continue;
    // Cover pictures are skipped so that they do not decide the verdict.
    if (st->disposition & AV_DISPOSITION_ATTACHED_PIC) continue;
    const TPlayVerdict v = type == AVMEDIA_TYPE_VIDEO ? VideoPlaysOnIPhone(VideoFactsOf(st))
                                                      : AudioPlaysOnIPhone(AudioFactsOf(st));
    // One refused stream makes the whole file refused, but every stream is still listed.
    all_play = all_play && v.plays;
    streams += std::string("  ") + (type == AVMEDIA_TYPE_VIDEO ? "video" : "audio") + " (stream #" +
               std::to_string(i) + "): " + (v.plays ? "plays" : v.reason) + "\n";
  }
  std::string text = all_play ? "iPhone: plays this file as it is\n"
                              : "iPhone: does not play this file as it is\n";
  text += streams;

  // The profile only borrows the probe for this call; its audio choice stays the default automatic
  // pick.
  TIPhoneProfile profile;
  profile.SetSourceDecoder(&probe);
  profile.SetQuality(TQuality::Hd);
  profile.SetAllowCopy(allow_copy);
  const THdPlan plan = profile.HdPlan();
  const int video = probe.FirstVideoStreamIndex();
  int audio = probe.FirstAudioStreamIndex();
  const std::string v = video >= 0 ? "the video (stream #" + std::to_string(video) + ")" : "";
  const std::string a = audio >= 0 ? "the sound (stream #" + std::to_string(audio) + ")" : "";
  text += "HD: ";
  // A copied video is reported with its sound either copied as well or re-encoded, following
  // copy_audio.
  if (plan.copy_video) {
    text += "copies " + v;
    if (!a.empty()) text += plan.copy_audio ? " and " + a : ", re-encodes " + a;
    text += " (no re-encoding of the picture needed)\n";
  } else if (video >= 0) {
    text += "re-encodes " + v + (a.empty() ? "" : " and " + a) + ": " + plan.video_reason + "\n";
  } else {
    // With no video stream, only the sound, or nothing, is named.
    text += "re-encodes " + (a.empty() ? std::string("nothing") : a) + "\n";
  }
  return text;
}

}  // namespace trelvix::profile
