/*
 * Turns a list of dropped or chosen paths into queue entries. QueuedFilesOf first gathers the
 * subtitle files among them, then walks the list in its given order. It expands each folder
 * through the folder scan and pairs each remaining video with the first gathered subtitle file
 * that PairOf accepts. IsQueueDrop decides beforehand whether the list goes to the queue at all.
 */
#include "app/dropped_files.h"

#include <QDir>
#include <QFileInfo>

#include "profile/input_scan.h"
#include "subtitles/subtitle_loader.h"

namespace trelvix::app {
namespace {

// Whether `subtitle` belongs to `video`: the same folder and name, or the name and a part more
// (a language: film.en.srt).
bool PairOf(const QString& subtitle, const QString& video) {
  // Example: film.en.srt against film.mkv in the same folder gives the base names film.en and
  // film; film.en starts with "film." so they pair, while filmx.srt against film.mkv does not.
  const QFileInfo s(subtitle), v(video);
  if (s.absolutePath() != v.absolutePath()) return false;
  const QString base = v.completeBaseName();
  const QString sub = s.completeBaseName();
  return sub.compare(base, Qt::CaseInsensitive) == 0 ||
         sub.startsWith(base + u'.', Qt::CaseInsensitive);
}

}  // namespace

bool IsQueueDrop(const QStringList& dropped) {
  int videos = 0;
  for (const QString& f : dropped) {
    // Any folder makes a queue drop at once. Every other entry that is not a subtitle file counts
    // as a video, so a.mkv with a.srt counts 1 (not a queue), while a.mkv with b.mkv counts 2.
    if (QFileInfo(f).isDir()) return true;
    if (!subtitles::IsSubtitleFileName(f)) ++videos;
  }
  return videos > 1;
}

TDroppedFiles QueuedFilesOf(const QStringList& dropped,
                            const std::function<bool(const std::string&)>& is_video) {
  TDroppedFiles out;
  QStringList subtitle_files;
  for (const QString& f : dropped)
    if (subtitles::IsSubtitleFileName(f) && !QFileInfo(f).isDir()) subtitle_files << f;
  for (const QString& f : dropped) {
    const QFileInfo info(f);
    if (info.isDir()) {
      profile::TFolderScan scan = profile::ScanFolder(f.toStdString(), true, is_video);
      for (const profile::TScannedVideo& v : scan.Videos)
        out.Files.push_back({QString::fromStdString(v.File), {}});
      for (const std::string& e : scan.Errors) out.Errors << QString::fromStdString(e);
      continue;
    }
    if (subtitles::IsSubtitleFileName(f)) continue;
    TQueuedFile file{f, {}};
    for (const QString& s : subtitle_files)
      if (PairOf(s, f)) {
        file.Subtitle = s;
        break;
      }
    out.Files.push_back(std::move(file));
  }
  return out;
}

}  // namespace trelvix::app
