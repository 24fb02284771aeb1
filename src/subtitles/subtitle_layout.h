// Laying out one subtitle: its line split, the split of a line too wide for the frame, fitting
// the lines to the width, in-line markup (font, colour, italic, bold, underline tags) and the
// reading time that decides how long it stays. Stateless apart from the font state the caller
// hands in; any thread.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>

#include "runtime/color.h"
#include "subtitles/subtitle_settings.h"

namespace trelvix::subtitles {

// Up to three lines of one subtitle. From tells, for each line, which line of the subtitle's
// markup it came from (a line split to fit keeps its font in both parts).
struct TSubtitleLines {
  QString Line[3];
  int Count = 1;
  int From[3] = {0, 1, 2};
};

// Breaks a timetable text at "|" or "\N" (SubStation) into at most three lines; separators past
// the second stay inside line 3. Line 2 holds at most 255 characters of the rest after line 1.
TSubtitleLines SplitSubtitleLines(const QString& text);

// Where an over-wide line may be broken: the index at which its second part starts (the first
// part keeps the dots, comma, full stop or blank), 0 when it cannot be broken.
int SplitPosition(const QString& s);

// How the fit measures: Width gives a text's width in pixels at the current font size; Reduce
// makes the font one point smaller and returns false once it has reached its smallest size.
struct TFitMeasure {
  std::function<int(const QString&)> Width;
  std::function<bool()> Reduce;
};

// Extra width around the widest line, used for centring and for the background box.
inline constexpr int kTextWidthMargin = 25;
// The font reduction stops at this character height in pixels of the picture the viewer gets:
// smaller text is not readable.
inline constexpr int kMinShownTextPixels = 12;

// Fits the lines into max_width: splits (split) and shrinks the font (reduce) as needed.
// Returns the text width: the widest line at the final size plus kTextWidthMargin.
int FitToWidth(TSubtitleLines& lines, int max_width, bool split, bool reduce,
               const TFitMeasure& measure);

// The font of one line: name, colour and style.
struct TFontState {
  QString Name;
  runtime::TColor Color = runtime::clWhite;
  runtime::TFontStyles Style = 0;
};

// The markup of a subtitle's lines, read and taken out of them.
struct TMarkup {
  TFontState Font[3];  // per line of the split subtitle
  bool Top = false;    // the subtitle asks to be placed at the top of the picture ({\an8})
};

// Takes the in-line markup out of the lines and gives each line its font, starting from
// `configured`. A tag holds for its own line, with these exceptions that hold for the lines after
// it too: HTML tags (<i>, <b>, <u>, <font color>) until they are closed, SubStation overrides
// ({\i1}, {\c&H..&}) until they are reset, and MicroDVD tags written in capitals ({Y:i},
// {C:$..}, {F:..}). Styles combine. A line takes the style and colour of most of its letters.
// Tags of other kinds in braces or angle brackets (positions, WebVTT voices and classes) are
// removed; a "/" at the start of a line makes it italic.
TMarkup ApplyMarkup(TSubtitleLines& lines, const TFontState& configured);

// The text a viewer reads: the lines without markup, joined by "|".
QString VisibleText(const QString& text);

// How long a subtitle stays, in milliseconds. waiting counts the subtitles waiting to be shown,
// this one included; gap_ms is the time until the next subtitle's start (0 when unknown): a lone
// short subtitle is held longer when the next one is far away.
int64_t ReadingTime(const QString& text, int waiting, int64_t gap_ms,
                    const TSubtitleSettings& settings);

// Maximum text width for a frame: width × Trunc(FWidth + 1) div 100.
int MaxTextWidth(int frame_width, double fwidth);

}  // namespace trelvix::subtitles
