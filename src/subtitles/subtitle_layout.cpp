/*
 * Turns a subtitle's raw text into what gets drawn. SplitSubtitleLines cuts it at "|" or "\N" into
 * at most three lines. ApplyMarkup (through MarkUpLine) strips SubStation overrides, MicroDVD
 * codes, HTML and WebVTT tags and the MPL2 italic slash, and gives each line one font. A
 * TMarkupState carries what one line's markup sets on to the lines after it, starting from the
 * configured font. FitToWidth splits lines at SplitPosition or shrinks them through the caller's
 * TFitMeasure, and ReadingTime and MaxTextWidth derive display time and usable width from the
 * settings.
 */
#include "subtitles/subtitle_layout.h"

#include <QColor>
#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace trelvix::subtitles {
namespace {

// The text after the first separator is cut to this many characters before it is split again, so
// anything beyond it never reaches the second or third line.
constexpr int kMaxRestText = 255;
// The reading time never exceeds the reading-speed slider's maximum, and a lengthened one this.
constexpr int64_t kReadingTimeMax = 5500;
// Caps only a doubled reading time; an ordinary one is capped by kReadingTimeMax instead.
constexpr int64_t kLengthenedMax = 8000;
constexpr int64_t kReadingTimeMin = 800;

// The first separator ("|" or "\N") at or after from: its index and length; index -1 if none.
std::pair<qsizetype, int> FindSeparator(const QString& s, qsizetype from = 0) {
  const qsizetype bar = s.indexOf(u'|', from);
  const qsizetype ssa = s.indexOf(QLatin1String("\\N"), from);
  if (bar < 0 && ssa < 0) return {-1, 0};
  // Whichever separator comes first wins; for "a\Nb|c" it is "\N" at index 1 with length 2.
  if (ssa < 0 || (bar >= 0 && bar < ssa)) return {bar, 1};
  return {ssa, 2};
}

// Parses exactly `digits` hexadecimal digits.
bool ParseHex(QStringView s, int digits, uint32_t& value) {
  // Reads only the first `digits` characters, so trailing text is ignored; on failure value may
  // hold a partial number.
  if (s.size() < digits) return false;
  value = 0;
  for (int i = 0; i < digits; ++i) {
    const char16_t c = s[i].unicode();
    uint32_t d;
    if (c >= u'0' && c <= u'9')
      d = c - u'0';
    else if (c >= u'a' && c <= u'f')
      d = c - u'a' + 10;
    else if (c >= u'A' && c <= u'F')
      d = c - u'A' + 10;
    else
      return false;
    value = value * 16 + d;
  }
  return true;
}

}  // namespace

// Only the first two separators split; the third line keeps any further ones, so "a|b|c|d" gives
// "a", "b" and "c|d".
TSubtitleLines SplitSubtitleLines(const QString& text) {
  TSubtitleLines lines;
  lines.Line[0] = text;
  const auto [p1, n1] = FindSeparator(text);
  if (p1 < 0) return lines;
  lines.Count = 2;
  lines.Line[0] = text.left(p1);
  const QString rest = text.mid(p1 + n1, kMaxRestText);
  lines.Line[1] = rest;
  const auto [p2, n2] = FindSeparator(rest);
  if (p2 < 0) return lines;
  lines.Count = 3;
  lines.Line[1] = rest.left(p2);
  lines.Line[2] = rest.mid(p2 + n2);
  return lines;
}

// Returns the index where the second part starts, or 0 when the text should not be split. For
// "Hello there, my friend" the middle runs from index 9 to 15, the comma sits at 11, and the split
// comes at 12, giving "Hello there," and " my friend".
int SplitPosition(const QString& s) {
  const int n = int(s.size());
  // The first 9 and the last 6 characters are never split points.
  constexpr int kHead = 9, kTail = 6;
  if (n - kHead - kTail > 0) {
    const QStringView middle = QStringView(s).mid(kHead, n - kHead - kTail);
    qsizetype p = middle.indexOf(QLatin1String("..."));
    if (p >= 0) return int(kHead + p + 3);
    p = middle.indexOf(u',');
    if (p >= 0) return int(kHead + p + 1);
    p = middle.indexOf(u'.');
    if (p >= 0) return int(kHead + p + 1);
  }
  // Fallback: the first blank at or after a third of the length, else the third itself; texts
  // under three characters give 0.
  const int third = n / 3;
  if (third <= 0) return 0;
  const QStringView tail = QStringView(s).mid(third);
  // A brace anywhere from the third onward prevents the fallback split entirely.
  if (tail.contains(u'{') || tail.contains(u'}')) return 0;
  const qsizetype blank = tail.indexOf(u' ');
  const int pos = blank >= 0 ? int(third + blank + 1) : third;
  return pos < n ? pos : 0;
}

// Splits the wider of the first two lines, so a one-line text can become two lines on the first
// pass and three on the second. From[] is moved along with the text so each piece still records
// the line it came from. Returns the widest line plus kTextWidthMargin.
int FitToWidth(TSubtitleLines& lines, int max_width, bool split, bool reduce,
               const TFitMeasure& measure) {
  QString* l = lines.Line;
  for (int pass = 0; pass < 2; ++pass) {
    const int w1 = measure.Width(l[0]);
    const int w2 = measure.Width(l[1]);
    // A split happens only while fewer than three lines exist; after that, only reduction can
    // help.
    if (split && lines.Count < 3 && (w1 > max_width || w2 > max_width)) {
      if (w1 < w2) {
        const int p = SplitPosition(l[1]);
        if (p > 0) {
          l[2] = l[1].mid(p);
          l[1] = l[1].left(p);
          lines.From[2] = lines.From[1];
          ++lines.Count;
        }
      } else {
        const int p = SplitPosition(l[0]);
        if (p > 0) {
          l[2] = l[1];
          lines.From[2] = lines.From[1];
          l[1] = l[0].mid(p);
          lines.From[1] = lines.From[0];
          l[0] = l[0].left(p);
          ++lines.Count;
        }
      }
    }
  }
  // For each line, Reduce is called until that line fits or Reduce returns false, meaning it can
  // shrink no further.
  if (reduce) {
    for (int i = 0; i < lines.Count && i < 3; ++i)
      while (measure.Width(l[i]) > max_width && measure.Reduce()) {
      }
  }
  int width = 0;
  // Measured after any reduction, so the returned width matches the final font.
  for (int i = 0; i < lines.Count && i < 3; ++i) width = std::max(width, measure.Width(l[i]));
  return width + kTextWidthMargin;
}

namespace {

// What markup has set so far: for the line at hand and for the lines after it.
struct TMarkupState {
  QString Name;
  runtime::TColor Color = runtime::clWhite;
  runtime::TFontStyles Style = 0;
  int Italic = 0, Bold = 0, Underline = 0;  // open HTML tags
  std::vector<runtime::TColor> Colours;     // open <font color> tags
  runtime::TFontStyles Styles() const {
    return Style | (Italic > 0 ? runtime::fsItalic : 0) | (Bold > 0 ? runtime::fsBold : 0) |
           (Underline > 0 ? runtime::fsUnderline : 0);
  }
  runtime::TColor Colour() const { return Colours.empty() ? Color : Colours.back(); }
};

// Case-insensitive; any other letter adds no style.
runtime::TFontStyles StyleLetter(QChar c) {
  switch (c.toLower().unicode()) {
    case u'i':
      return runtime::fsItalic;
    case u'b':
      return runtime::fsBold;
    case u'u':
      return runtime::fsUnderline;
    case u's':
      return runtime::fsStrikeOut;
    default:
      return 0;
  }
}

// "#RRGGBB", "RRGGBB" or a colour name of HTML.
std::optional<runtime::TColor> HtmlColour(QStringView value) {
  // Strips one quote from each end and an optional "#". Six hex digits are read as RGB, so
  // "'#FF8000'" gives 255,128,0; anything else goes to Qt's colour parsing, and an unparsed value
  // gives nullopt.
  value = value.trimmed();
  if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'')) value = value.mid(1);
  if (!value.isEmpty() && (value.back() == u'"' || value.back() == u'\'')) value.chop(1);
  uint32_t v;
  if (value.startsWith(u'#')) value = value.mid(1);
  if (value.size() == 6 && ParseHex(value, 6, v))
    return runtime::RGBColor(uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v));
  const QColor named = QColor::fromString(value);
  if (!named.isValid()) return std::nullopt;
  return runtime::RGBColor(uint8_t(named.red()), uint8_t(named.green()), uint8_t(named.blue()));
}

// A SubStation override block ("\i1\c&H0000FF&\an8").
void SubStationOverrides(QStringView block, TMarkupState& carry, const TFontState& configured,
                         bool& top) {
  // Changes go to carry, so they hold for the rest of this line and for the following lines. When
  // several alignment tags appear, the last one decides top.
  for (qsizetype i = 0; i < block.size(); ++i) {
    if (block[i] != u'\\') continue;
    const QStringView tag = block.mid(i + 1);
    // Reads the digits after the tag name, stopping once the value reaches 10000. A tag without a
    // digit, such as "\i" alone, changes nothing.
    const auto flag = [&](int name_length, runtime::TFontStyles style) {
      if (tag.size() <= name_length || !tag[name_length].isDigit()) return;
      int value = 0;
      for (qsizetype k = name_length; k < tag.size() && tag[k].isDigit() && value < 10000; ++k)
        value = value * 10 + tag[k].digitValue();
      // \b takes a weight too: 600 and more are bold.
      const bool on = style == runtime::fsBold ? (value == 1 || value >= 600) : value != 0;
      carry.Style = on ? (carry.Style | style) : (carry.Style & ~style);
    };
    if (tag.startsWith(QLatin1String("an"))) {
      // \an7, \an8 and \an9 place the subtitle at the top.
      if (tag.size() > 2 && tag[2].isDigit()) top = tag[2] >= u'7';
    } else if (tag.startsWith(u'a') && tag.size() > 1 && tag[1].isDigit()) {
      // The older numbering: 5 to 7 at the top (and 9 to 11 in the middle).
      const int v = tag.mid(1, 2).toInt();
      top = (v >= 5 && v <= 7) || (v >= 9 && v <= 11);
    } else if (tag.startsWith(u'c') || tag.startsWith(QLatin1String("1c"))) {
      // "&H" must start within two characters, which covers "c&H" and "1c&H". Up to eight letters
      // or digits are read and the last six taken, so "\c&H0000FF&" stops at "&" and yields
      // 0x0000FF unchanged.
      const qsizetype h = tag.indexOf(QLatin1String("&H"), 0, Qt::CaseInsensitive);
      uint32_t v;
      if (h >= 0 && h <= 2) {
        qsizetype end = h + 2;
        while (end < tag.size() && end - h - 2 < 8 && tag[end].isLetterOrNumber()) ++end;
        const QStringView hex = tag.mid(h + 2, end - h - 2);
        // &HBBGGRR&, the colour in the order of this module's colour values.
        if (hex.size() >= 6 && ParseHex(hex.right(6), 6, v)) carry.Color = v;
      }
    } else if (tag.startsWith(u'r')) {
      // "\r" returns style, colour and name to the configured font.
      carry.Style = configured.Style;
      carry.Color = configured.Color;
      carry.Name = configured.Name;
    } else if (tag.startsWith(u'i')) {
      flag(1, runtime::fsItalic);
    } else if (tag.startsWith(u'b') && !tag.startsWith(QLatin1String("be")) &&
               !tag.startsWith(QLatin1String("bord")) && !tag.startsWith(QLatin1String("blur"))) {
      flag(1, runtime::fsBold);
    } else if (tag.startsWith(u'u')) {
      flag(1, runtime::fsUnderline);
    } else if (tag.startsWith(u's') && !tag.startsWith(QLatin1String("sh"))) {
      flag(1, runtime::fsStrikeOut);
    }
  }
}

// A MicroDVD control code ("y:i", "Y:b,u", "c:$0000FF", "f:Arial", "s:20"). The line's state and,
// for a code in capitals, the state of the lines after it. False when it is not one.
bool MicroDvdCode(QStringView code, TMarkupState& line, TMarkupState& carry) {
  // The kind letter is followed by ":" or a space. A lowercase kind changes only this line, and an
  // uppercase one also changes carry for later lines.
  if (code.size() < 2) return false;
  const QChar kind = code[0];
  qsizetype at = 1;
  if (code[at] == u':')
    ++at;
  else if (code[at] != u' ')
    return false;
  while (at < code.size() && code[at] == u' ') ++at;
  const QStringView value = code.mid(at);
  const bool all = kind.isUpper();
  switch (kind.toLower().unicode()) {
    case u'y': {
      runtime::TFontStyles style = 0;
      // Styles are only ever added here, never removed.
      for (QChar c : value) style |= StyleLetter(c);
      line.Style |= style;
      if (all) carry.Style |= style;
      return true;
    }
    case u'c': {
      uint32_t v;
      // Needs "$" plus six hex digits; the value is stored unchanged as the colour.
      if (!value.startsWith(u'$') || !ParseHex(value.mid(1), 6, v)) return false;
      line.Color = v;
      if (all) carry.Color = v;
      return true;
    }
    case u'f':
      if (value.isEmpty()) return false;
      line.Name = value.toString();
      if (all) carry.Name = line.Name;
      return true;
    case u's':
    case u'p':
    case u'h':
      // Accepted so the code is removed from the text, but it has no effect.
      return true;  // size, position and character set: not used here
    default:
      return false;
  }
}

// One line: its text without markup and its font. `carry` holds what lasts past the line.
QString MarkUpLine(const QString& s, TMarkupState& carry, const TFontState& configured,
                   TFontState& font, bool& top) {
  // Walks the line once, copying plain characters to out and skipping any markup it recognises. An
  // unmatched bracket, a tag longer than kMaxTag or an unknown code stays as text.
  TMarkupState line = carry;  // tags for this line alone change this copy
  QString out;
  out.reserve(s.size());
  // Letters per font, to give the line the font of most of them.
  struct TTally {
    runtime::TFontStyles style;
    runtime::TColor colour;
    int letters;
  };
  std::vector<TTally> tally;
  QString first_name;
  constexpr qsizetype kMaxTag = 512;
  for (qsizetype i = 0; i < s.size(); ++i) {
    const QChar c = s[i];
    if (c == u'{') {
      const qsizetype close = s.indexOf(u'}', i + 1);
      if (close > i && close - i <= kMaxTag) {
        const QStringView inner = QStringView(s).mid(i + 1, close - i - 1);
        if (inner.startsWith(u'\\')) {
          // The line's own copy takes the overridden values as well, so they apply to the letters
          // that follow on this line.
          SubStationOverrides(inner, carry, configured, top);
          // What the override changed holds from here on in this line too.
          line.Style = carry.Style;
          line.Color = carry.Color;
          line.Name = carry.Name;
          i = close;
          continue;
        }
        TMarkupState before = line;
        if (MicroDvdCode(inner, line, carry)) {
          i = close;
          continue;
        }
        // An unrecognised code leaves the line state as it was, and the braces fall through as
        // text.
        line = before;
      }
    } else if (c == u'<') {
      const qsizetype close = s.indexOf(u'>', i + 1);
      // "<>" is never a tag.
      if (close > i + 1 && close - i <= kMaxTag) {
        const QStringView inner = QStringView(s).mid(i + 1, close - i - 1).trimmed();
        const bool closing = inner.startsWith(u'/');
        const QStringView body = closing ? inner.mid(1).trimmed() : inner;
        qsizetype name_end = 0;
        while (name_end < body.size() && (body[name_end].isLetterOrNumber() ||
                                          body[name_end] == u':' || body[name_end] == u'.'))
          ++name_end;
        const QString name = body.left(name_end).toString().toLower();
        // A tag starts right after its bracket with a name, or is a WebVTT time.
        const bool tag = !s[i + 1].isSpace() && !body.isEmpty() &&
                         (body[0].isLetter() || (body[0].isDigit() && body.contains(u':')));
        if (tag) {
          int* counter = name == QLatin1String("i")   ? &carry.Italic
                         : name == QLatin1String("b") ? &carry.Bold
                         : name == QLatin1String("u") ? &carry.Underline
                                                      : nullptr;
          // A closing tag never pushes the count below zero.
          if (counter) *counter = closing ? std::max(0, *counter - 1) : *counter + 1;
          if (name == QLatin1String("font")) {
            if (closing) {
              if (!carry.Colours.empty()) carry.Colours.pop_back();
            } else {
              const qsizetype at = body.indexOf(QLatin1String("color"), 0, Qt::CaseInsensitive);
              std::optional<runtime::TColor> colour;
              if (at >= 0) {
                const qsizetype eq = body.indexOf(u'=', at);
                if (eq >= 0) {
                  QStringView value = body.mid(eq + 1).trimmed();
                  const qsizetype end = value.indexOf(u' ');
                  if (end > 0) value = value.left(end);
                  colour = HtmlColour(value);
                }
              }
              // A <font> with no usable colour pushes the current colour, so its matching </font>
              // still pops the right entry.
              carry.Colours.push_back(colour ? *colour : carry.Colour());
            }
          }
          // HTML tags act on carry, so an unclosed <i> stays in force on the next lines as well.
          line.Italic = carry.Italic;
          line.Bold = carry.Bold;
          line.Underline = carry.Underline;
          line.Colours = carry.Colours;
          // Any other tag (a WebVTT voice, class or time, a paragraph) is markup too.
          i = close;
          continue;
        }
      }
    } else if (c == u'/' && out.trimmed().isEmpty()) {
      // The MPL2 italic marker at the start of the line.
      line.Style |= runtime::fsItalic;
      // Only while nothing but blanks has been output, so every leading slash is dropped.
      continue;
    }
    out.append(c);
    // Blanks do not count toward the tally.
    if (!c.isSpace()) {
      if (first_name.isEmpty()) first_name = line.Name;
      const runtime::TFontStyles st = line.Styles();
      const runtime::TColor col = line.Colour();
      auto it = std::find_if(tally.begin(), tally.end(),
                             [&](const TTally& t) { return t.style == st && t.colour == col; });
      if (it == tally.end())
        tally.push_back({st, col, 1});
      else
        ++it->letters;
    }
  }
  // A line with no letters takes the font in effect at its end.
  if (tally.empty()) {
    font = {line.Name, line.Colour(), line.Styles()};
  } else {
    // The most common style and colour wins, with ties going to the earliest; "<i>Hi</i> there" is
    // plain, 5 letters to 2. The name comes from the first letter.
    const TTally& most =
        *std::max_element(tally.begin(), tally.end(),
                          [](const TTally& a, const TTally& b) { return a.letters < b.letters; });
    font = {first_name, most.colour, most.style};
  }
  return out;
}

}  // namespace

TMarkup ApplyMarkup(TSubtitleLines& lines, const TFontState& configured) {
  TMarkup markup;
  TMarkupState carry;
  carry.Name = configured.Name;
  carry.Color = configured.Color;
  carry.Style = configured.Style;
  // Markup.Top is set by whichever line has the deciding alignment tag.
  for (int i = 0; i < lines.Count && i < 3; ++i)
    lines.Line[i] = MarkUpLine(lines.Line[i], carry, configured, markup.Font[i], markup.Top);
  return markup;
}

// Rejoins with "|", so "{\i1}Hi\Nthere" becomes "Hi|there".
QString VisibleText(const QString& text) {
  TSubtitleLines lines = SplitSubtitleLines(text);
  ApplyMarkup(lines, TFontState{});
  QString out = lines.Line[0];
  for (int i = 1; i < lines.Count && i < 3; ++i) out += u'|' + lines.Line[i];
  return out;
}

int64_t ReadingTime(const QString& text, int waiting, int64_t gap_ms,
                    const TSubtitleSettings& settings) {
  // With reading speed off, every subtitle gets the fixed time.
  if (!settings.IQNapisow) return settings.NapisyCzasTag;
  const int64_t length = text.size();
  // Time is IQTime times one and a half characters per character, divided by 100. With IQTime 2000
  // and 40 characters, that is 2000*60/100 = 1200.
  int64_t t = int64_t(settings.IQTime) * (length + length / 2) / 100;
  if (text.contains(QLatin1String("www."))) t /= 4;
  // A waiting count of 2 or more cuts the time by a quarter and also rules out the doubling below.
  if (waiting >= 2) t = int64_t(std::trunc(double(t) * 0.75));
  if (t < kReadingTimeMin) t = kReadingTimeMin;
  // Doubled when the gap leaves room. For 1200 with a 5000 gap, the result is min(2400, 4600,
  // 8000) = 2400; with a 1500 gap there is no doubling, so it stays 1200.
  if (waiting < 2 && t < gap_ms - 500)
    t = std::min({t * 2, gap_ms - 400, kLengthenedMax});
  else if (t > kReadingTimeMax)
    t = kReadingTimeMax;
  return t;
}

int MaxTextWidth(int frame_width, double fwidth) {
  // Fwidth is a percentage, truncated after adding 1. For 720 pixels at 89.5, trunc(90.5) = 90,
  // giving 648.
  return int(int64_t(frame_width) * int64_t(std::trunc(fwidth + 1)) / 100);
}

}  // namespace trelvix::subtitles
