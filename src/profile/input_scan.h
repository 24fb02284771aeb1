// Finding the videos to convert in folders: files with a video extension (the converter's own
// outputs and hidden files left out), confirmed by a caller's check (a probe), in name order,
// optionally in sub-folders too. Any thread; no library calls of its own.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace trelvix::profile {

// Whether a file's name carries one of the extensions videos come in (case-insensitive).
bool IsVideoFileName(const std::string& file_name);

// Whether a file's name carries one of the extensions sound files come in (case-insensitive).
bool IsAudioFileName(const std::string& file_name);

// Whether a file's name is that of one of the converter's outputs: NAME_(Trelvix)_iphone.mp4 or
// NAME_(Trelvix_N)_iphone.mp4. Such a file is never taken as an input.
bool IsOwnOutputName(const std::string& file_name);

// Orders names as people read them: case-insensitive, numbers by value ("ep2" before "ep10").
bool NameOrderLess(const std::string& a, const std::string& b);

struct TScannedVideo {
  std::string File;         // the video's path (the folder's path joined with its name)
  std::string RelativeDir;  // its folder below the scanned one ("" at the top, else "a/b")
};

struct TFolderScan {
  std::vector<TScannedVideo> Videos;  // in name order, a folder's files before its sub-folders
  std::vector<std::string> Errors;    // one per folder that could not be read
};

// The videos in `folder` (and its sub-folders when `recursive`; links to folders are not
// followed): each file whose name passes IsVideoFileName and not IsOwnOutputName, and is not
// hidden, and that `is_video` accepts (the probe: not a file that opens and holds no picture).
TFolderScan ScanFolder(const std::string& folder, bool recursive,
                       const std::function<bool(const std::string&)>& is_video);

}  // namespace trelvix::profile
