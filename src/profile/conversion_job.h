// Preparing one conversion job from a probed file: the input and output records of the iPhone
// profile, the audio track, the frame rate that times frame-numbered subtitle files, and the
// name the output is written under until it is complete. Every output records its source (name
// and size) in its metadata. The window and the CLI both prepare
// their jobs here, so a file gives the same job in both. Main thread.
#pragma once

#include <QLocale>
#include <optional>
#include <string>

#include "encoder/option_records.h"
#include "profile/iphone_profile.h"
#include "profile/track_choice.h"
#include "subtitles/subtitle_settings.h"

namespace trelvix::decoder {
class TCustomDecoder;
}

namespace trelvix::profile {

struct TJobRequest {
  TQuality Quality = TQuality::Hi;
  TTrackRequest Audio;  // empty: the track in Language, else the engine's usual choice
  QLocale::Language Language = QLocale::AnyLanguage;
  // none: the user's setting (ReadDeinterlaceSetting)
  std::optional<engine::TDeinterlaceMode> Deinterlace;
  // HD: false re-encodes even a video the phone plays as it is.
  bool AllowCopy = true;
};

struct TConversionJob {
  encoder::TInputOptions In;
  // Out.FileName is the work file (WorkFileName of FinalFileName): the engine writes there.
  encoder::TOutputOptions Out;
  std::string FinalFileName;
  // What the subtitle burn-in needs of this video: the frame rate that times frame-numbered
  // subtitle files, the pixels' shape and the shown picture's height.
  subtitles::TSubtitleVideo SubtitleVideo;
  std::string Error;  // why the request cannot be met (an audio track that is not there)
  // HD: the video is copied as it is. Reencode is then the record of the same output
  // re-encoded, taken when the copy cannot be (subtitles to burn in) or fails while writing.
  bool Copying = false;
  encoder::TOutputOptions Reencode;
  // The streams of the input that the output takes (-1: none, or the engine's choice).
  int VideoStream = -1;
  int AudioStream = -1;
  // A second input: the subtitles written as a track (AddSubtitleTrack); empty for none.
  std::string SubtitleInput;
  // What HD does, in words: "copying (no re-encoding needed)", or why it re-encodes.
  std::string Plan;
};

// The words said when a job copies its video.
inline constexpr char kCopyingNote[] = "copying (no re-encoding needed)";

// Makes a copying job re-encode instead (the same work file and final name); `why` goes into
// its Plan ("re-encoding: <why>").
void ReencodeInstead(TConversionJob& job, const std::string& why);

// The job for the file `probe` holds (loaded, still open). Error set, records empty, when the
// audio request cannot be met.
TConversionJob PrepareJob(decoder::TCustomDecoder& probe, const TJobRequest& request);

// Gives the job's output another final name (the work file follows it), in place of the one
// beside the input: a chosen output folder, or an earlier stopped output the job replaces.
void SetJobOutput(TConversionJob& job, const std::string& final_file_name);

// Where an output is written while it is not complete: a hidden file in the same folder (so the
// final rename never crosses file systems), named after the final file.
std::string WorkFileName(const std::string& final_file_name);

// The end of a job's output: kept gives the work file its final name (a stopped conversion's
// output is complete up to where it stopped), otherwise the work file is removed. False with
// `error` set when the rename fails (the work file is then left where it is).
bool CompleteJobOutput(const TConversionJob& job, bool kept, std::string& error);

// After CompleteJobOutput of a stopped conversion: the output records that it was stopped
// early (see profile/source_record.h). True when there is no output (nothing was written).
bool MarkJobStopped(const TConversionJob& job, std::string& error);

}  // namespace trelvix::profile
