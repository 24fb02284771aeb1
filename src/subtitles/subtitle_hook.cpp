#include "subtitles/subtitle_hook.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <limits>

#include <QStringList>

namespace trelvix::subtitles {
namespace {

// Extra height of a subtitle block, and the gaps between its lines.
constexpr int kBlockMargin = 15;
constexpr int kLineGap = 3;

std::string Utf8(const QString& s) {
  return s.toStdString();
}

// One line with its outline: four black copies, `outline` pixels apart, then the text in its
// colour in the middle of them. text_out(x, y, colour) makes one drawing.
template <class TextOut>
void OutlinedText(int x, int y, int outline, runtime::TColor color, TextOut&& text_out) {
  text_out(x, y, runtime::clBlack);
  text_out(x, y + outline, runtime::clBlack);
  text_out(x + outline, y, runtime::clBlack);
  text_out(x + outline, y + outline, runtime::clBlack);
  text_out(x + outline / 2, y + outline / 2, color);
}

}  // namespace

std::vector<TTimedSubtitle> TimedSubtitles(const TSubtitleTimetable& timetable,
                                           const TSubtitleSettings& settings) {
  std::vector<TTimedSubtitle> rows;
  rows.reserve(size_t(timetable.Count()));
  for (int i = 0; i < timetable.Count(); ++i) {
    const std::optional<int64_t> start = timetable.KeyMs(i);
    if (!start) continue;  // a key that is not a number is never due
    const TTimetableRow& row = timetable.Row(i);
    rows.push_back({*start, row.EndMs, 0, BoundedSubtitleText(row.Text)});
  }
  // Rows in time order, rows of one start in the order the file gave them.
  std::stable_sort(rows.begin(), rows.end(), [](const TTimedSubtitle& a, const TTimedSubtitle& b) {
    return a.Start < b.Start;
  });
  // Each row's end: its display time, its own end, and the next start unless they overlap.
  size_t next_start = rows.size();
  for (size_t i = rows.size(); i-- > 0;) {
    if (i + 1 < rows.size() && rows[i + 1].Start > rows[i].Start) next_start = i + 1;
    TTimedSubtitle& row = rows[i];
    const int64_t file_end = row.Until;  // the end the file gave, kNoEnd without one
    const bool has_next = next_start < rows.size();
    const int64_t gap = has_next ? rows[next_start].Start - row.Start : 0;
    row.Display = ReadingTime(VisibleText(row.Text), 1, gap, settings);
    int64_t until = row.Start + row.Display;
    if (file_end != kNoEnd) until = std::min(until, file_end);
    if (has_next && (file_end == kNoEnd || file_end <= rows[next_start].Start))
      until = std::min(until, rows[next_start].Start);
    row.Until = until;
  }
  return rows;
}

void TSubtitleHook::StartConversion(const TSubtitleTimetable& timetable,
                                    const TSubtitleSettings& settings, double frame_rate) {
  settings_ = settings;
  frame_rate_ = frame_rate;
  rows_ = TimedSubtitles(timetable, settings_);
  next_ = 0;
  // A new conversion starts clean: nothing left over from the previous one is shown.
  shown_.clear();
  current_text_.clear();
  current_time_ = 0;
  display_time_ = settings_.NapisyCzasTag;
  block_ = TSubtitleBlock{};
  // The settings may have changed: the next subtitle is drawn anew.
  lines_.clear();
  overlay_.Clear();
  overlay_valid_ = false;
  prepared_ = false;
}

int64_t TSubtitleHook::ShowUntil() const {
  int64_t until = 0;
  bool any = false;
  for (size_t i : shown_) {
    until = any ? std::min(until, rows_[i].Until) : rows_[i].Until;
    any = true;
  }
  return until * 1000;
}

bool TSubtitleHook::Process(runtime::TBitmap& bitmap, int64_t pts_us, int32_t frame_number,
                            bool& stop_hook) {
  const bool prepared = prepared_ && prepared_pts_ == pts_us && prepared_number_ == frame_number &&
                        overlay_w_ == bitmap.Width() && overlay_h_ == bitmap.Height();
  prepared_ = false;
  if (!prepared) {
    const runtime::TRect area =
        Prepare(bitmap.Width(), bitmap.Height(), pts_us, frame_number, stop_hook);
    prepared_ = false;
    if (area.Width() <= 0) return false;
  }
  return Draw(bitmap);
}

QString TSubtitleHook::ShownText() const {
  // The newest rows first, as long as they leave at most three lines in all.
  QStringList parts;
  int lines = 0;
  for (size_t k = shown_.size(); k-- > 0;) {
    const QString& text = rows_[shown_[k]].Text;
    if (text.isEmpty()) continue;
    const int count = SplitSubtitleLines(text).Count;
    if (!parts.isEmpty() && lines + count > 3) break;
    parts.prepend(text);
    lines += count;
  }
  return parts.join(u'|');
}

runtime::TRect TSubtitleHook::Prepare(int width, int height, int64_t pts_us, int32_t frame_number,
                                      bool& stop_hook) {
  prepared_ = false;
  if (!SubtitlesOn()) {
    stop_hook = true;
    return {};
  }
  if (pts_us == kNoPts && frame_rate_ > 0)
    current_time_ = int64_t(double(frame_number) * 1000000.0 / frame_rate_);
  else
    current_time_ = pts_us;

  // Rows that have started join the ones on screen; rows that have ended leave.
  const auto ended = [&](size_t i) { return rows_[i].Until * 1000 <= current_time_; };
  shown_.erase(std::remove_if(shown_.begin(), shown_.end(), ended), shown_.end());
  // Only the newest rows can be on screen (three lines at most): more are not kept.
  constexpr size_t kMaxShownRows = 3;
  for (; next_ < rows_.size() && rows_[next_].Start * 1000 <= current_time_; ++next_) {
    display_time_ = rows_[next_].Display;
    if (ended(next_)) continue;
    shown_.push_back(next_);
    if (shown_.size() > kMaxShownRows) shown_.erase(shown_.begin());
  }

  const QString text = ShownText();
  if (text.isEmpty()) {
    current_text_.clear();
    return {};
  }
  try {
    Show(text, width, height);
    current_text_ = text;
  } catch (const std::exception&) {
    // Tried again on the next frame.
    current_text_.clear();
    overlay_valid_ = false;
    return {};
  }
  prepared_ = true;
  prepared_pts_ = pts_us;
  prepared_number_ = frame_number;
  return overlay_.Area();
}

void TSubtitleHook::PiszTXT(const QString& text, runtime::TBitmap& bitmap) {
  Show(text, bitmap.Width(), bitmap.Height());
  Draw(bitmap);
}

void TSubtitleHook::Show(const QString& text, int width, int height) {
  if (!overlay_valid_ || text != overlay_text_ || width != overlay_w_ || height != overlay_h_) {
    overlay_valid_ = false;
    LayOut(text, width, height);
    // Room around the block for what reaches past it: the outline, italics, the cell of the last
    // line below the block; the overlay keeps only the part with ink.
    const int margin = block_.FontHeight + outline_ + 8;
    const runtime::TRect area{block_.Left - margin, block_.Top - margin,
                              block_.Left + block_.Width + margin,
                              block_.Top + block_.Height + margin};
    overlay_.Render(
        area, width, height,
        [this](runtime::TBitmap& layer, int dx, int dy, const TSubtitleOverlay::TLayer& lay) {
          DrawLines(layer, dx, dy, &lay);
        });
    overlay_text_ = text;
    overlay_w_ = width;
    overlay_h_ = height;
    overlay_valid_ = true;
  }
}

void TSubtitleHook::LayOut(const QString& text, int frame_w, int frame_h) {
  const runtime::TFont& configured = settings_.PanelWzorFont;
  // Frame pixels per pixel of the picture the viewer gets.
  const double per_shown =
      settings_.ShownHeight > 0 ? double(frame_h) / settings_.ShownHeight : 1.0;
  const auto points_to_frame = [&](double points) {
    return std::max(1, int(std::lround(points * 96.0 / 72.0 * per_shown)));
  };

  // The scratch bitmap measures text with the drawing font; it is never drawn onto the frame.
  runtime::TBitmap scratch;
  runtime::TFont& font = scratch.Canvas().Font();
  font = configured;
  font.SetStyle(runtime::fsBold);
  // Letters as wide as they should look once the picture's pixels are shown in their shape.
  const double aspect = settings_.PixelAspect > 0 ? settings_.PixelAspect : 1.0;
  font.SetStretch(int(std::lround(100.0 / aspect)));

  TSubtitleLines lines = SplitSubtitleLines(text);
  const TMarkup markup = ApplyMarkup(
      lines, {QString::fromStdString(configured.Name()), configured.Color(), configured.Style()});

  // Half the configured size is the least the automatic height gives; both in the pixels of the
  // picture shown.
  if (settings_.FontAutoHeight) {
    const int automatic = int(std::trunc(settings_.FontVol / 100 * frame_h));
    font.SetHeight(-std::max(automatic, points_to_frame(settings_.EFontSize / 2)));
  } else {
    font.SetHeight(-points_to_frame(settings_.EFontSize));
  }
  const int min_height = std::max(1, int(std::ceil(kMinShownTextPixels * per_shown)));

  const TFitMeasure measure{[&](const QString& s) { return scratch.Canvas().TextWidth(Utf8(s)); },
                            [&] {
                              // A line that never fits stops at a small readable size.
                              if (font.PixelHeight() <= min_height) return false;
                              font.SetHeight(-(font.PixelHeight() - 1));
                              return true;
                            }};
  const int max_width = MaxTextWidth(frame_w, settings_.FWidth);
  int text_width = FitToWidth(lines, max_width, settings_.IQDziel, settings_.IQZmniejsz, measure);
  // Text that still does not fit is split and made smaller whatever the settings: it must not
  // reach past the picture.
  if (text_width - kTextWidthMargin > max_width)
    text_width = FitToWidth(lines, max_width, true, true, measure);

  const int font_h = font.PixelHeight();
  const int block_h = lines.Count * font_h + kBlockMargin;
  const double free_h = frame_h - block_h;
  const double from_edge = settings_.NapisBottom * free_h / 100;
  const int y0 = int(std::nearbyint(markup.Top ? from_edge : free_h - from_edge));
  const int x0 = std::max(0, frame_w / 2 - text_width / 2);
  block_ = {x0, y0, text_width, block_h, lines.Count, font_h};

  const int type = settings_.FontType;
  outline_ = (type == stPrzezroczyste || type == stPolprzezroczysteXP)
                 ? int(std::trunc(settings_.EObwodka))
                 : 0;

  // Each line in its own font, centred, never left of the picture.
  lines_.clear();
  for (int i = 0; i < lines.Count && i < 3; ++i) {
    TLine l;
    l.Text = lines.Line[i];
    const TFontState& f = markup.Font[std::clamp(lines.From[i], 0, 2)];
    font.SetName(Utf8(f.Name));
    font.SetStyle(f.Style);
    font.SetColor(f.Color);
    l.Font = font;
    l.X = std::max(0, x0 + (text_width - scratch.Canvas().TextWidth(Utf8(l.Text))) / 2 + 1);
    // Line 1 at y0 + 1, line 2 at y0 + height + 3, line 3 at y0 + 2 × height + 6.
    l.Y = i == 0 ? y0 + 1 : y0 + i * (font_h + kLineGap);
    lines_.push_back(std::move(l));
  }
}

void TSubtitleHook::DrawLines(runtime::TBitmap& target, int dx, int dy,
                              const TSubtitleOverlay::TLayer* layer) const {
  runtime::TCanvas& canvas = target.Canvas();
  if (settings_.FontType == stPolprzezroczyste) {
    // Black boxes the size of each line's text cell. The cells of neighbouring lines overlap a
    // little, so all boxes go down before any text: a lower box must not cover the descenders
    // of the line above.
    canvas.Brush().style = runtime::TBrushStyle::bsSolid;
    canvas.Brush().color = runtime::clBlack;
    for (const TLine& l : lines_) {
      canvas.Font() = l.Font;
      const runtime::TSize cell = canvas.TextExtent(Utf8(l.Text));
      canvas.FillRect({l.X + dx, l.Y + dy, l.X + dx + cell.cx, l.Y + dy + cell.cy});
      if (layer) {
        layer->Lay(runtime::clBlack, 0, 0);
        layer->Clear();
      }
    }
  }
  canvas.Brush().style = runtime::TBrushStyle::bsClear;
  for (const TLine& l : lines_) {
    canvas.Font() = l.Font;
    const std::string text = Utf8(l.Text);
    const int x = l.X + dx, y = l.Y + dy;
    if (!layer) {
      OutlinedText(x, y, outline_, l.Font.Color(), [&](int at_x, int at_y, runtime::TColor c) {
        canvas.Font().SetColor(c);
        canvas.TextOut(at_x, at_y, text);
      });
      continue;
    }
    // The copies of the outline differ only in place and colour: the text is drawn once.
    canvas.TextOut(x, y, text);
    OutlinedText(x, y, outline_, l.Font.Color(),
                 [&](int at_x, int at_y, runtime::TColor c) { layer->Lay(c, at_x - x, at_y - y); });
    layer->Clear();
  }
}

bool TSubtitleHook::Draw(runtime::TBitmap& bitmap) {
  if (!overlay_.BlendOnto(bitmap)) {
    // Frames of fewer colours take the drawings themselves.
    if (overlay_.Empty()) return false;
    DrawDirectly(bitmap);
    return true;
  }
  // The frame's canvas ends as drawing onto it would leave it: the last line's font, no brush.
  runtime::TCanvas& canvas = bitmap.Canvas();
  if (!lines_.empty()) canvas.Font() = lines_.back().Font;
  if (settings_.FontType == stPolprzezroczyste) canvas.Brush().color = runtime::clBlack;
  canvas.Brush().style = runtime::TBrushStyle::bsClear;
  return true;
}

void TSubtitleHook::DrawAATextDIVX(runtime::TBitmap& bitmap, int x, const QString& text,
                                   const QString& font_name, runtime::TColor color,
                                   int /*reserved*/, int outline, int y) {
  runtime::TCanvas& canvas = bitmap.Canvas();
  const std::string s = Utf8(text);
  canvas.Font().SetName(Utf8(font_name));
  OutlinedText(x, y, outline, color, [&](int at_x, int at_y, runtime::TColor c) {
    canvas.Font().SetColor(c);
    canvas.TextOut(at_x, at_y, s);
  });
}

}  // namespace trelvix::subtitles
