/*
 * Prepares soft subtitles for a conversion job. It picks the track's language code, writes the
 * timed subtitles as a SubRip file beside the output, and adds that file to the job as a second
 * input with mov_text stream options. AddSubtitleTrack changes the job's output options and, when
 * the job copies streams, its re-encode options as well, so either path carries the track.
 */
#include "profile/subtitle_track.h"

#include <strings.h>

#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <filesystem>

#include "profile/conversion_job.h"
#include "profile/track_choice.h"
#include "subtitles/subtitle_layout.h"

namespace trelvix::profile {
namespace {

std::string Iso6392(QLocale::Language language) {
  // Empty for no known language, so the caller moves on to its next source.
  if (language == QLocale::AnyLanguage || language == QLocale::C) return {};
  return QLocale::languageToCode(language, QLocale::ISO639Part2B).toStdString();
}

std::string SrtTime(int64_t ms) {
  if (ms < 0) ms = 0;
  char buf[32];
  // Example: 3723004 ms gives 01:02:03,004. Hours do not wrap at 24.
  std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld,%03lld",
                static_cast<long long>(ms / 3600000), static_cast<long long>(ms / 60000 % 60),
                static_cast<long long>(ms / 1000 % 60), static_cast<long long>(ms % 1000));
  return buf;
}

void AddTrackTo(encoder::TOutputOptions& out, int video, int audio, const std::string& language) {
  out.DisableSubtitle = false;
  out.SubtitleCodec = "mov_text";
  out.SubtitleLanguage = language;
  // Every stream is named once one is: the video and the sound of the first input, then the
  // subtitles of the second.
  if (out.ExtOptions.find("map=0:") == std::string::npos) {
    if (video >= 0) out.ExtOptions += "\nmap=0:" + std::to_string(video);
    if (audio >= 0) out.ExtOptions += "\nmap=0:" + std::to_string(audio);
  }
  // The SubRip file has a single stream, hence stream 0 of input 1.
  out.ExtOptions += "\nmap=1:0";
}

}  // namespace

bool ParseSubtitleMode(const std::string& text, TSubtitleMode& mode) {
  if (::strcasecmp(text.c_str(), "burn") == 0) {
    mode = TSubtitleMode::Burn;
    return true;
  }
  if (::strcasecmp(text.c_str(), "track") == 0) {
    mode = TSubtitleMode::Track;
    return true;
  }
  return false;
}

std::string SubtitleTrackLanguage(const std::string& subtitle_file,
                                  const std::string& track_language, QLocale::Language user) {
  // film.pl.srt: the part between the last two dots.
  const QString base = QFileInfo(QString::fromStdString(subtitle_file)).completeBaseName();
  // completeBaseName drops only the last suffix, so film.pl.srt gives film.pl and the code is pl.
  // A name with a single dot has no code.
  const int dot = base.lastIndexOf('.');
  if (!subtitle_file.empty() && dot >= 0) {
    const std::string code = base.mid(dot + 1).toStdString();
    // Only two- or three-letter codes are tried, so film.part1.srt does not count as naming a
    // language.
    if (code.size() >= 2 && code.size() <= 3)
      if (const std::string iso = Iso6392(LanguageOfCode(code)); !iso.empty()) return iso;
  }
  if (!track_language.empty())
    if (const std::string iso = Iso6392(LanguageOfCode(track_language)); !iso.empty()) return iso;
  if (const std::string iso = Iso6392(user); !iso.empty()) return iso;
  // "und" is the ISO 639-2 code for an undetermined language.
  return "und";
}

bool WriteSubtitleTrackFile(const std::string& path,
                            const std::vector<subtitles::TTimedSubtitle>& subtitles,
                            std::string& error) {
  QByteArray text;
  int number = 0;
  for (const subtitles::TTimedSubtitle& s : subtitles) {
    QString visible = subtitles::VisibleText(s.Text).trimmed();
    // Empty or zero-length entries are skipped without using up a number, so the file's entry
    // numbers stay consecutive.
    if (visible.isEmpty() || s.Until <= s.Start) continue;
    visible.replace('|', '\n');
    text += QByteArray::number(++number) + "\n" + QByteArray::fromStdString(SrtTime(s.Start)) +
            " --> " + QByteArray::fromStdString(SrtTime(s.Until)) + "\n" + visible.toUtf8() +
            "\n\n";
  }
  QFile f(QString::fromStdString(path));
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(text) != text.size()) {
    error = "cannot write " + path + ": " + f.errorString().toStdString();
    // A failed or short write leaves no partial file behind.
    f.remove();
    return false;
  }
  return true;
}

std::string SubtitleTrackFileName(const TConversionJob& job) {
  const std::filesystem::path p(job.FinalFileName);
  // Example: /out/film.mp4 gives /out/.film.mp4.srt; the leading dot hides the file.
  return (p.parent_path() / ("." + p.filename().string() + ".srt")).string();
}

void AddSubtitleTrack(TConversionJob& job, const std::string& subtitle_file,
                      const std::string& language) {
  job.SubtitleInput = subtitle_file;
  AddTrackTo(job.Out, job.VideoStream, job.AudioStream, language);
  if (job.Copying) AddTrackTo(job.Reencode, job.VideoStream, job.AudioStream, language);
}

}  // namespace trelvix::profile
