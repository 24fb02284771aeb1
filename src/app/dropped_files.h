// What a drop (or a choice of several files in the dialog) puts into the queue: each video in
// the order given, a folder's videos (its sub-folders too, in name order), and a subtitle file
// dropped with the video it belongs to as that video's pair (film.srt or film.en.srt with
// film.mkv). Files that are neither, and subtitle files without their video, are left out.
#pragma once

#include <QStringList>
#include <functional>
#include <string>
#include <vector>

#include "app/window_presenter.h"

namespace trelvix::app {

struct TDroppedFiles {
  std::vector<TQueuedFile> Files;
  QStringList Errors;  // folders that could not be read
};

// `is_video` is the probe that confirms a file found in a folder.
TDroppedFiles QueuedFilesOf(const QStringList& dropped,
                            const std::function<bool(const std::string&)>& is_video);

// Whether a drop is several files for the queue rather than one video to load: a folder, or
// more than one video (a video with its subtitle file is one).
bool IsQueueDrop(const QStringList& dropped);

}  // namespace trelvix::app
