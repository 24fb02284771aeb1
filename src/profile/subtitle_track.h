// Soft subtitles: the loaded subtitles put into the MP4 as a timed-text track (mov_text, which
// the phone's player lists and switches on), timed exactly as burning them in would show them.
// Main thread.
#pragma once

#include <QLocale>
#include <string>
#include <vector>

#include "subtitles/subtitle_hook.h"

namespace trelvix::profile {

struct TConversionJob;

// How subtitles go into the output: drawn into the picture, or as a track of their own.
enum class TSubtitleMode { Burn, Track };

// "burn" or "track" (any letter case); false for anything else (mode unchanged).
bool ParseSubtitleMode(const std::string& text, TSubtitleMode& mode);

// The track's language as an ISO 639-2 (bibliographic, as MP4 files keep it) code ("pol", "ger"):
// the one named in the subtitle file's name (film.pl.srt, film.pol.srt), else the embedded track's
// own (`track_language`), else the user's; "und" when none is known.
std::string SubtitleTrackLanguage(const std::string& subtitle_file,
                                  const std::string& track_language, QLocale::Language user);

// Writes the subtitles as a SubRip file the conversion reads as its second input: each one
// from its start to its end as timed, its lines without markup. False with `error` set when the
// file cannot be written.
bool WriteSubtitleTrackFile(const std::string& path,
                            const std::vector<subtitles::TTimedSubtitle>& subtitles,
                            std::string& error);

// Where the subtitle file of a job is written while the job runs: hidden, beside its output.
std::string SubtitleTrackFileName(const TConversionJob& job);

// Makes the job (both its records) read `subtitle_file` as its second input and write it as a
// mov_text track in `language`, after the video and the sound.
void AddSubtitleTrack(TConversionJob& job, const std::string& subtitle_file,
                      const std::string& language);

}  // namespace trelvix::profile
