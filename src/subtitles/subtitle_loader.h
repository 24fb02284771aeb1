// LoadTXT: turns a text subtitle file into the subtitle timetable. Seven layouts are read:
// MicroDVD, MPL2, bracketed minutes, line timing (TMPlayer), SubRip (and WebVTT cues), SubStation
// Alpha / Advanced SubStation and SAMI. The layout is recognised from the first lines that carry
// a cue, whatever the file's extension. Each row keeps its start to the millisecond and its end
// where the layout gives one, in the file's order; rows with equal starts are kept as they are
// (the burn-in shows them together). The text keeps the file's markup; every row's text holds at
// most kMaxSubtitleText characters, cut between whole characters. Any thread: the loader keeps
// no state of its own.
#pragma once

#include <QString>
#include <QStringList>

#include "subtitles/timetable.h"

namespace trelvix::subtitles {

// The format kind of the last load.
enum TSubtitleKind {
  skLineTiming = 0,
  skMPL2 = 1,
  skMicroDVD = 2,
  skMinutes = 3,
  skSAMI = 4,
  skSubRip = 5,
  skSubStation = 6,
};

// Frames per second for frame-numbered subtitles when neither the file nor the video gives a
// rate.
inline constexpr double kDefaultSubtitleFrameRate = 25.0;

struct TLoadTXTResult {
  // True when subtitles were loaded: the subtitle switch is to be shown and set on.
  bool Loaded = false;
  // True when the file was refused and the timetable kept its previous rows.
  bool Rejected = false;
  // A message for the user, empty when there is nothing to tell.
  QString Error;
  int Kind = skLineTiming;
  // The frame rate a MicroDVD file states in its first line ({1}{1}23.976), which times its
  // frames in place of the video's; 0 when it states none.
  double FileFrameRate = 0;
};

// The banner row's text, ".:: <web address> ::.".
QString BannerText();

// Upper-case extension with its dot (".SRT"), empty when the name has none.
QString SubtitleExtension(const QString& file_name);
// True for ".TXT", ".SUB", ".SRT", ".SSA", ".SMI", ".ASS" in any letter case.
bool IsSubtitleFileName(const QString& file_name);

// The steps after reading: works on the raw line list napisy in place (emptied at the end) and
// replaces the timetable. extension as SubtitleExtension gives it; it decides only for a
// SubStation file without events and where the content does not. frame_rate is the video's
// frames per second for MicroDVD files that state none of their own (a value that is not
// positive counts as kDefaultSubtitleFrameRate).
TLoadTXTResult LoadTXTLines(QStringList& napisy, const QString& extension, double frame_rate,
                            TSubtitleTimetable& timetable);

// Reads the file (see ReadSubtitleLines) and loads it. An unreadable file leaves the banner row
// alone in the timetable, like an empty one, and reports kMsgCannotReadFile.
TLoadTXTResult LoadTXTFile(const QString& file_name, double frame_rate,
                           TSubtitleTimetable& timetable);

}  // namespace trelvix::subtitles
