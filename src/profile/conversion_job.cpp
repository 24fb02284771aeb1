/*
 * Builds one conversion job from a probed file and manages where its output is written. PrepareJob
 * picks the audio track and asks the iPhone profile for the input and output records. For HD it
 * may keep a copying record plus a re-encoding fallback, adds the source record to the output
 * metadata and sizes burned-in subtitles. It then points the output at a work file through
 * SetJobOutput. The expected order is PrepareJob, then optionally SetJobOutput or ReencodeInstead,
 * then the conversion, then CompleteJobOutput, and for a stopped run MarkJobStopped.
 */
#include "profile/conversion_job.h"

#include <cstdio>
#include <filesystem>

#include "decoder/custom_decoder.h"
#include "profile/source_record.h"
#include "profile/subtitle_video.h"
#include "runtime/settings_store.h"

namespace trelvix::profile {

std::string WorkFileName(const std::string& final_file_name) {
  const std::filesystem::path p(final_file_name);
  // Keeps the folder and hides the name behind a leading dot, for example "/v/a.mp4" gives
  // "/v/.a.mp4.part", and a bare "a.mp4" gives ".a.mp4.part".
  return (p.parent_path() / ("." + p.filename().string() + ".part")).string();
}

TConversionJob PrepareJob(decoder::TCustomDecoder& probe, const TJobRequest& request) {
  TConversionJob job;
  const TTrackChoice audio = ChooseAudioTrack(probe, request.Audio, request.Language);
  // Returns before any record is built, so In, Out and Reencode stay default when the audio
  // request fails.
  if (!audio.Error.empty()) {
    job.Error = audio.Error;
    return job;
  }
  job.SubtitleVideo = SubtitleVideo(probe);
  job.VideoStream = probe.FirstVideoStreamIndex();
  // The job falls back to the first audio stream when the choice is -1, while the profile below
  // still gets the unchanged -1.
  job.AudioStream = audio.StreamIndex >= 0 ? audio.StreamIndex : probe.FirstAudioStreamIndex();
  TIPhoneProfile profile;
  profile.SetQuality(request.Quality);
  profile.SetSourceDecoder(&probe);
  profile.SetAudioStream(audio.StreamIndex);
  profile.SetDeinterlace(request.Deinterlace ? *request.Deinterlace
                                             : ReadDeinterlaceSetting(runtime::UserSettings()));
  profile.SetAllowCopy(request.AllowCopy);
  profile.BuildOutputOptions(job.Out);
  profile.BuildInputOptions(job.In);
  if (request.Quality == TQuality::Hd) {
    const THdPlan plan = profile.HdPlan();
    job.Copying = plan.copy_video;
    if (job.Copying) {
      job.Plan = kCopyingNote;
      if (!plan.audio_reason.empty()) job.Plan += "; sound re-encoded: " + plan.audio_reason;
      // Out was already built as the copy; switching copying off only now lets the same profile
      // build the re-encoding fallback into Reencode.
      profile.SetAllowCopy(false);
      profile.BuildOutputOptions(job.Reencode);
    } else {
      job.Plan = "re-encoding: " + plan.video_reason;
    }
  }
  // Each output records its source, so that a later run can tell it was made from this file.
  if (const std::optional<TSourceRecord> source = SourceRecordOf(probe.FileName())) {
    const std::string record =
        std::string("\nmetadata=") + kSourceRecordKey + "=" + SourceRecordText(*source);
    // The record is added to both records, so switching to the re-encode with ReencodeInstead
    // keeps it.
    job.Out.ExtOptions += record;
    if (job.Copying) job.Reencode.ExtOptions += record;
  }
  // Burned-in subtitles are sized for the picture the profile makes.
  if (int w = 0, h = 0; std::sscanf(job.Out.FrameSize.c_str(), "%dx%d", &w, &h) == 2 && h > 0)
    job.SubtitleVideo.ShownHeight = h;
  // Copied before SetJobOutput, because SetJobOutput overwrites Out.FileName with the work file.
  const std::string beside_input = job.Out.FileName;
  SetJobOutput(job, beside_input);
  return job;
}

void SetJobOutput(TConversionJob& job, const std::string& final_file_name) {
  job.FinalFileName = final_file_name;
  job.Out.FileName = WorkFileName(final_file_name);
  // Keeps the fallback writing to the same work file, so ReencodeInstead can copy Reencode whole
  // without changing the destination.
  if (job.Copying) job.Reencode.FileName = job.Out.FileName;
}

void ReencodeInstead(TConversionJob& job, const std::string& why) {
  // A job that is already re-encoding is left unchanged.
  if (!job.Copying) return;
  job.Out = job.Reencode;
  job.Copying = false;
  job.Plan = "re-encoding: " + why;
  // Subtitles burned in are sized for the re-encoded picture.
  if (int w = 0, h = 0; std::sscanf(job.Out.FrameSize.c_str(), "%dx%d", &w, &h) == 2 && h > 0)
    job.SubtitleVideo.ShownHeight = h;
}

bool CompleteJobOutput(const TConversionJob& job, bool kept, std::string& error) {
  std::error_code ec;
  if (!kept) {
    // Errors from removing are ignored, so this branch always reports success.
    std::filesystem::remove(job.Out.FileName, ec);
    return true;
  }
  // A conversion stopped before it wrote anything leaves no file to name.
  if (!std::filesystem::exists(job.Out.FileName, ec)) return true;
  // The work file sits in the same folder as the final name, so this is a rename on one file
  // system.
  std::filesystem::rename(job.Out.FileName, job.FinalFileName, ec);
  if (ec) {
    error = "cannot rename " + job.Out.FileName + " to " + job.FinalFileName + ": " + ec.message();
    return false;
  }
  return true;
}

bool MarkJobStopped(const TConversionJob& job, std::string& error) {
  std::error_code ec;
  // Checks the final name, so it only finds the output after CompleteJobOutput has renamed it.
  if (!std::filesystem::exists(job.FinalFileName, ec)) return true;
  return MarkOutputStopped(job.FinalFileName, error);
}

}  // namespace trelvix::profile
