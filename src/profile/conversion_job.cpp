#include "profile/conversion_job.h"

#include <cstdio>
#include <filesystem>

#include "decoder/custom_decoder.h"
#include "profile/subtitle_video.h"
#include "runtime/settings_store.h"

namespace trelvix::profile {

std::string WorkFileName(const std::string& final_file_name) {
  const std::filesystem::path p(final_file_name);
  return (p.parent_path() / ("." + p.filename().string() + ".part")).string();
}

TConversionJob PrepareJob(decoder::TCustomDecoder& probe, const TJobRequest& request) {
  TConversionJob job;
  const TTrackChoice audio = ChooseAudioTrack(probe, request.Audio, request.Language);
  if (!audio.Error.empty()) {
    job.Error = audio.Error;
    return job;
  }
  job.SubtitleVideo = SubtitleVideo(probe);
  TIPhoneProfile profile;
  profile.SetQuality(request.Quality);
  profile.SetSourceDecoder(&probe);
  profile.SetAudioStream(audio.StreamIndex);
  profile.SetDeinterlace(request.Deinterlace ? *request.Deinterlace
                                             : ReadDeinterlaceSetting(runtime::UserSettings()));
  profile.BuildOutputOptions(job.Out);
  profile.BuildInputOptions(job.In);
  // Burned-in subtitles are sized for the picture the profile makes.
  if (int w = 0, h = 0; std::sscanf(job.Out.FrameSize.c_str(), "%dx%d", &w, &h) == 2 && h > 0)
    job.SubtitleVideo.ShownHeight = h;
  job.FinalFileName = job.Out.FileName;
  job.Out.FileName = WorkFileName(job.FinalFileName);
  return job;
}

bool CompleteJobOutput(const TConversionJob& job, bool kept, std::string& error) {
  std::error_code ec;
  if (!kept) {
    std::filesystem::remove(job.Out.FileName, ec);
    return true;
  }
  // A conversion stopped before it wrote anything leaves no file to name.
  if (!std::filesystem::exists(job.Out.FileName, ec)) return true;
  std::filesystem::rename(job.Out.FileName, job.FinalFileName, ec);
  if (ec) {
    error = "cannot rename " + job.Out.FileName + " to " + job.FinalFileName + ": " + ec.message();
    return false;
  }
  return true;
}

}  // namespace trelvix::profile
