#include "subtitles/subtitle_loader.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "subtitles/subtitle_constants.h"
#include "subtitles/text_decode.h"

namespace trelvix::subtitles {
namespace {

// A start later than this (about 31 years) is not a subtitle time.
constexpr int64_t kMaxStartMs = int64_t(1000000000) * 1000;
// Of a very long cue, only this much is worked on: far more than the text kept, enough for the
// markup around it.
constexpr qsizetype kMaxCueSource = 16384;
// A SubStation format line longer than this is not one.
constexpr qsizetype kMaxFormatLine = 4096;

struct TCue {
  int64_t Start = 0;
  int64_t End = kNoEnd;
  QString Text;
};

bool IsDigit(QChar c) {
  return c >= u'0' && c <= u'9';
}

// A non-negative decimal integer of 1 to 11 digits at s[pos], pos moved past it.
std::optional<int64_t> TakeNumber(QStringView s, qsizetype& pos) {
  const qsizetype begin = pos;
  int64_t v = 0;
  while (pos < s.size() && IsDigit(s[pos]) && pos - begin < 11)
    v = v * 10 + (s[pos++].unicode() - u'0');
  if (pos == begin || (pos < s.size() && IsDigit(s[pos]))) return std::nullopt;
  return v;
}

// A clock time at s[pos]: [h:]mm:ss with an optional fraction after ".", "," or ":" (1 to 3
// digits are its milliseconds, more are cut). With `fraction_colon` false a ":" after the
// seconds is not a fraction (line timing uses it before the text). Milliseconds; pos moved past.
std::optional<int64_t> TakeClock(QStringView s, qsizetype& pos, bool allow_no_hours,
                                 bool fraction_colon) {
  int64_t part[3];
  int parts = 0;
  qsizetype p = pos;
  while (parts < 3) {
    const qsizetype begin = p;
    const auto v = TakeNumber(s, p);
    if (!v) return std::nullopt;
    // Minutes and seconds have two digits.
    if (parts > 0 && p - begin != 2) return std::nullopt;
    part[parts++] = *v;
    if (parts == 3 || p >= s.size() || s[p] != u':' || p + 1 >= s.size() || !IsDigit(s[p + 1]))
      break;
    ++p;
  }
  if (parts < 2 || (parts == 2 && !allow_no_hours)) return std::nullopt;
  int64_t h = 0, m, sec;
  if (parts == 3) {
    h = part[0];
    m = part[1];
    sec = part[2];
  } else {
    m = part[0];
    sec = part[1];
  }
  if (m > 59 || sec > 59 || h > 1000000) return std::nullopt;
  int64_t ms = 0;
  if (p + 1 < s.size() && (s[p] == u'.' || s[p] == u',' || (fraction_colon && s[p] == u':')) &&
      IsDigit(s[p + 1])) {
    ++p;
    int digits = 0;
    while (p < s.size() && IsDigit(s[p])) {
      if (digits < 3) ms = ms * 10 + (s[p].unicode() - u'0');
      ++digits;
      ++p;
    }
    for (int d = digits; d < 3; ++d) ms *= 10;
  }
  pos = p;
  return ((h * 60 + m) * 60 + sec) * 1000 + ms;
}

qsizetype SkipBlanks(QStringView s, qsizetype pos) {
  while (pos < s.size() && (s[pos] == u' ' || s[pos] == u'\t')) ++pos;
  return pos;
}

// "{a}{b}" (MicroDVD) or "[a][b]" (MPL2) at the start of the line: both numbers (b may be
// empty) and where the text starts.
struct TBracketed {
  int64_t A = 0;
  std::optional<int64_t> B;
  qsizetype Text = 0;
};
std::optional<TBracketed> TakeBracketed(QStringView s, QChar open, QChar close) {
  qsizetype p = SkipBlanks(s, 0);
  if (p >= s.size() || s[p] != open) return std::nullopt;
  ++p;
  const auto a = TakeNumber(s, p);
  if (!a || p >= s.size() || s[p] != close) return std::nullopt;
  ++p;
  if (p >= s.size() || s[p] != open) return std::nullopt;
  ++p;
  TBracketed r;
  r.A = *a;
  if (p < s.size() && s[p] != close) {
    r.B = TakeNumber(s, p);
    if (!r.B) return std::nullopt;
  }
  if (p >= s.size() || s[p] != close) return std::nullopt;
  r.Text = p + 1;
  return r;
}

// "[m:ss]" with an optional second "[m:ss]" (the end) at the start of the line.
struct TMinutes {
  int64_t Start = 0;
  int64_t End = kNoEnd;
  qsizetype Text = 0;
};
std::optional<int64_t> TakeMinutesTag(QStringView s, qsizetype& pos) {
  qsizetype p = pos;
  if (p >= s.size() || s[p] != u'[') return std::nullopt;
  ++p;
  const auto m = TakeNumber(s, p);
  if (!m || p >= s.size() || s[p] != u':') return std::nullopt;
  ++p;
  const qsizetype sec_at = p;
  const auto sec = TakeNumber(s, p);
  if (!sec || p - sec_at != 2 || *sec > 59 || p >= s.size() || s[p] != u']') return std::nullopt;
  pos = p + 1;
  return (*m * 60 + *sec) * 1000;
}
std::optional<TMinutes> TakeMinutes(QStringView s) {
  qsizetype p = SkipBlanks(s, 0);
  const auto start = TakeMinutesTag(s, p);
  if (!start) return std::nullopt;
  TMinutes r;
  r.Start = *start;
  if (const auto end = TakeMinutesTag(s, p)) r.End = *end;
  r.Text = p;
  return r;
}

// Line timing: "h:mm:ss" and one separator (":", "=", "," or a blank) before the text.
std::optional<std::pair<int64_t, qsizetype>> TakeLineTiming(QStringView s) {
  qsizetype p = SkipBlanks(s, 0);
  const qsizetype begin = p;
  const auto ms = TakeClock(s, p, false, false);
  if (!ms || p - begin > 10 || p >= s.size()) return std::nullopt;
  const QChar sep = s[p];
  if (sep != u':' && sep != u'=' && sep != u',' && sep != u' ') return std::nullopt;
  // A SubRip timing line is not line timing.
  if (s.indexOf(QLatin1String("-->")) >= 0) return std::nullopt;
  return std::pair{*ms, p + 1};
}

// A SubRip or WebVTT timing line: "start --> end", the hours optional.
std::optional<std::pair<int64_t, int64_t>> TakeSubRipTiming(QStringView s) {
  qsizetype p = SkipBlanks(s, 0);
  const auto start = TakeClock(s, p, true, false);
  if (!start) return std::nullopt;
  p = SkipBlanks(s, p);
  if (!s.mid(p).startsWith(QLatin1String("-->"))) return std::nullopt;
  p = SkipBlanks(s, p + 3);
  const auto end = TakeClock(s, p, true, false);
  return std::pair{*start, end ? *end : kNoEnd};
}

bool StartsWithCI(QStringView s, const char* what) {
  return SkipBlanks(s, 0) < s.size() &&
         s.mid(SkipBlanks(s, 0)).startsWith(QLatin1String(what), Qt::CaseInsensitive);
}

bool IsEventsHeader(QStringView s) {
  return StartsWithCI(s, "[events]");
}

bool IsBlank(QStringView s) {
  return s.trimmed().isEmpty();
}

// The layout of the first line that carries a cue in any layout; nothing when no line does.
std::optional<TSubtitleKind> KindOfLine(QStringView s) {
  if (TakeBracketed(s, u'{', u'}')) return skMicroDVD;
  if (TakeBracketed(s, u'[', u']')) return skMPL2;
  if (TakeMinutes(s)) return skMinutes;
  if (TakeSubRipTiming(s)) return skSubRip;
  if (IsEventsHeader(s) || StartsWithCI(s, "dialogue:")) return skSubStation;
  if (s.contains(QLatin1String("<SYNC"), Qt::CaseInsensitive)) return skSAMI;
  if (TakeLineTiming(s)) return skLineTiming;
  return std::nullopt;
}

std::optional<TSubtitleKind> DetectKind(const QStringList& lines, const QString& extension) {
  if (extension == QLatin1String(".SSA") || extension == QLatin1String(".ASS")) return skSubStation;
  for (const QString& line : lines)
    if (const auto kind = KindOfLine(line)) return kind;
  return std::nullopt;
}

// The text of a cue as far as it is worked on.
QString CueSource(QStringView s) {
  return s.left(kMaxCueSource).toString();
}

// A MicroDVD frame rate header: the first cue at frame 0 or 1 whose text is a rate.
std::optional<double> FrameRateHeader(const TBracketed& b, QStringView text) {
  if (b.A > 1 || (b.B && *b.B > 1)) return std::nullopt;
  bool ok = false;
  const double rate = text.trimmed().toString().replace(u',', u'.').toDouble(&ok);
  if (!ok || !(rate >= 1 && rate <= 1000)) return std::nullopt;
  return rate;
}

int64_t FramesToMs(int64_t frames, double rate) {
  const double ms = std::round(double(frames) * 1000.0 / rate);
  return ms >= 0 && ms <= double(kMaxStartMs) ? int64_t(ms) : -1;
}

void LoadFrames(const QStringList& lines, double frame_rate, std::vector<TCue>& cues,
                TLoadTXTResult& result) {
  bool first = true;
  for (const QString& line : lines) {
    const auto b = TakeBracketed(line, u'{', u'}');
    if (!b) continue;
    const QStringView text = QStringView(line).mid(b->Text);
    if (first) {
      first = false;
      if (const auto rate = FrameRateHeader(*b, text)) {
        frame_rate = *rate;
        result.FileFrameRate = *rate;
        continue;
      }
    }
    if (text.contains(QLatin1String("SUBEDIT"), Qt::CaseInsensitive)) continue;
    const int64_t start = FramesToMs(b->A, frame_rate);
    if (start < 0) continue;
    const int64_t end = b->B ? FramesToMs(*b->B, frame_rate) : kNoEnd;
    cues.push_back({start, end, CueSource(text)});
  }
}

void LoadMPL2(const QStringList& lines, std::vector<TCue>& cues) {
  for (const QString& line : lines) {
    const auto b = TakeBracketed(line, u'[', u']');
    if (!b || b->A * 100 > kMaxStartMs) continue;
    const int64_t end = b->B && *b->B * 100 <= kMaxStartMs ? *b->B * 100 : kNoEnd;
    cues.push_back({b->A * 100, end, CueSource(QStringView(line).mid(b->Text))});
  }
}

void LoadMinutes(const QStringList& lines, std::vector<TCue>& cues) {
  for (const QString& line : lines)
    if (const auto m = TakeMinutes(line))
      cues.push_back({m->Start, m->End, CueSource(QStringView(line).mid(m->Text))});
}

void LoadLineTiming(const QStringList& lines, std::vector<TCue>& cues) {
  for (const QString& line : lines) {
    const auto t = TakeLineTiming(line);
    if (!t || t->first > kMaxStartMs) continue;
    const QStringView text = QStringView(line).mid(t->second);
    // A closing line with a time and no text ends the last cue.
    if (text.trimmed().isEmpty()) {
      if (!cues.empty() && cues.back().End == kNoEnd && t->first > cues.back().Start)
        cues.back().End = t->first;
      continue;
    }
    cues.push_back({t->first, kNoEnd, CueSource(text)});
  }
}

bool IsIndexLine(QStringView s) {
  const QStringView t = s.trimmed();
  return !t.isEmpty() && t.size() <= 11 &&
         std::all_of(t.begin(), t.end(), [](QChar c) { return IsDigit(c); });
}

// SubRip (and WebVTT): a timing line, then the text up to a blank line; a new cue (a timing line,
// or an index line right before one) also ends the text of a file without blank lines.
void LoadSubRip(const QStringList& lines, std::vector<TCue>& cues) {
  const qsizetype n = lines.size();
  for (qsizetype i = 0; i < n; ++i) {
    const auto timing = TakeSubRipTiming(lines[i]);
    if (!timing || timing->first > kMaxStartMs) continue;
    QString text;
    qsizetype j = i + 1;
    for (; j < n; ++j) {
      const QString& line = lines[j];
      if (IsBlank(line) || TakeSubRipTiming(line)) break;
      if (IsIndexLine(line) && j + 1 < n && TakeSubRipTiming(lines[j + 1])) break;
      if (text.size() <= kMaxSubtitleText * 2) {
        if (j > i + 1) text += u'|';
        text += QStringView(line).left(kMaxCueSource);
      }
    }
    i = j - 1;
    if (!text.isEmpty()) cues.push_back({timing->first, timing->second, text});
  }
}

// The fields of a SubStation events line, found by counting commas up to the text field (which
// may hold commas), so that a long line costs no copies.
struct TEventFormat {
  int Start = 1, End = 2, Text = 9;
};

TEventFormat ParseFormat(QStringView s) {
  TEventFormat f{-1, -1, -1};
  int k = 0;
  for (const QStringView field : s.split(u',')) {
    const QStringView t = field.trimmed();
    if (t.compare(QLatin1String("START"), Qt::CaseInsensitive) == 0) f.Start = k;
    if (t.compare(QLatin1String("END"), Qt::CaseInsensitive) == 0) f.End = k;
    if (t.compare(QLatin1String("TEXT"), Qt::CaseInsensitive) == 0) f.Text = k;
    ++k;
  }
  if (f.Start < 0 || f.Text < 0) return TEventFormat{};
  return f;
}

void LoadSubStation(const QStringList& lines, std::vector<TCue>& cues) {
  TEventFormat format;
  bool events = false;
  for (const QString& line : lines) {
    const QStringView s = QStringView(line).mid(SkipBlanks(line, 0));
    if (s.startsWith(u'[')) {
      events = IsEventsHeader(s);
      continue;
    }
    if (!events) continue;
    if (s.startsWith(QLatin1String("Format:"), Qt::CaseInsensitive)) {
      if (s.size() <= kMaxFormatLine) format = ParseFormat(s.mid(7));
      continue;
    }
    // Comments and other events are not shown.
    if (!s.startsWith(QLatin1String("Dialogue:"), Qt::CaseInsensitive)) continue;
    const QStringView body = s.mid(9);
    std::optional<int64_t> start, end;
    qsizetype at = 0;
    bool complete = true;
    for (int k = 0; k < format.Text; ++k) {
      const qsizetype comma = body.indexOf(u',', at);
      if (comma < 0) {
        complete = false;
        break;
      }
      if (k == format.Start || k == format.End) {
        const QStringView field = body.mid(at, comma - at).trimmed();
        qsizetype p = 0;
        const auto ms = TakeClock(field, p, false, false);
        if (ms && p == field.size()) (k == format.Start ? start : end) = ms;
      }
      at = comma + 1;
    }
    if (!complete || !start || *start > kMaxStartMs) continue;
    QString text = CueSource(body.mid(at));
    // Soft breaks and hard blanks are blanks here: lines break at "\N" and where they must.
    text.replace(QLatin1String("\\n"), QLatin1String(" "));
    text.replace(QLatin1String("\\h"), QLatin1String(" "));
    cues.push_back({*start, end ? *end : kNoEnd, text});
  }
}

// SAMI: each SYNC tag starts a cue that runs to the next one; a SYNC with no visible text ends
// the one before. Text runs over lines as in HTML: line breaks are blanks, "<BR>" breaks a line.
void LoadSAMI(const QStringList& lines, std::vector<TCue>& cues) {
  const QString body = lines.join(u'\n');
  static const QLatin1String kSync("<SYNC");
  qsizetype at = body.indexOf(kSync, 0, Qt::CaseInsensitive);
  while (at >= 0) {
    const qsizetype tag_end = body.indexOf(u'>', at);
    if (tag_end < 0) break;
    qsizetype next = body.indexOf(kSync, tag_end, Qt::CaseInsensitive);
    const qsizetype stop = body.indexOf(QLatin1String("</BODY"), tag_end, Qt::CaseInsensitive);
    qsizetype content_end = next < 0 ? body.size() : next;
    if (stop >= 0 && stop < content_end) content_end = stop;
    const QStringView tag = QStringView(body).mid(at, tag_end - at);
    const qsizetype key = tag.indexOf(QLatin1String("START"), 0, Qt::CaseInsensitive);
    std::optional<int64_t> start;
    if (key >= 0) {
      qsizetype p = SkipBlanks(tag, key + 5);
      if (p < tag.size() && tag[p] == u'=') {
        p = SkipBlanks(tag, p + 1);
        if (p < tag.size() && (tag[p] == u'"' || tag[p] == u'\'')) ++p;
        start = TakeNumber(tag, p);
      }
    }
    if (start && *start <= kMaxStartMs) {
      QString text = QStringView(body)
                         .mid(tag_end + 1, content_end - tag_end - 1)
                         .left(kMaxCueSource)
                         .toString();
      // Paragraph tags go; line breaks of the file are blanks; "<BR>" breaks the line.
      static const QRegularExpression kParagraph(QStringLiteral("</?P(\\s[^<>]*)?>"),
                                                 QRegularExpression::CaseInsensitiveOption);
      static const QRegularExpression kBreak(QStringLiteral("<BR\\s*/?>"),
                                             QRegularExpression::CaseInsensitiveOption);
      static const QRegularExpression kSpace(QStringLiteral("\\s+"));
      text.remove(kParagraph);
      text.replace(kSpace, QStringLiteral(" "));
      text.replace(kBreak, QStringLiteral("|"));
      text.replace(QLatin1String("&nbsp;"), QLatin1String(" "), Qt::CaseInsensitive);
      text.replace(QLatin1String("&quot;"), QLatin1String("\""), Qt::CaseInsensitive);
      text.replace(QLatin1String("&amp;"), QLatin1String("&"), Qt::CaseInsensitive);
      // Blanks around line breaks are not text.
      static const QRegularExpression kBreakBlanks(QStringLiteral(" *\\| *"));
      text.replace(kBreakBlanks, QStringLiteral("|"));
      text = text.trimmed();
      if (!cues.empty() && cues.back().End == kNoEnd && *start > cues.back().Start)
        cues.back().End = *start;
      static const QRegularExpression kTags(QStringLiteral("<[^<>]*>"));
      if (!QString(text).remove(kTags).remove(u'|').trimmed().isEmpty())
        cues.push_back({*start, kNoEnd, text});
    }
    at = next;
  }
}

}  // namespace

QString BannerText() {
  return QString::fromLatin1(kBannerPrefix) + QString::fromLatin1(kWebAddress) +
         QString::fromLatin1(kBannerSuffix);
}

QString SubtitleExtension(const QString& file_name) {
  const QString suffix = QFileInfo(file_name).suffix();
  return suffix.isEmpty() ? QString() : u'.' + suffix.toUpper();
}

bool IsSubtitleFileName(const QString& file_name) {
  static const char* const kExt[] = {".TXT", ".SUB", ".SRT", ".SSA", ".SMI", ".ASS"};
  const QString ext = SubtitleExtension(file_name);
  for (const char* e : kExt)
    if (ext == QLatin1String(e)) return true;
  return false;
}

TLoadTXTResult LoadTXTLines(QStringList& napisy, const QString& extension, double frame_rate,
                            TSubtitleTimetable& timetable) {
  TLoadTXTResult result;
  if (!(frame_rate > 0) || !std::isfinite(frame_rate)) frame_rate = kDefaultSubtitleFrameRate;
  const std::optional<TSubtitleKind> kind = DetectKind(napisy, extension);

  if (kind == skSubStation && std::none_of(napisy.begin(), napisy.end(),
                                           [](const QString& s) { return IsEventsHeader(s); })) {
    napisy.clear();
    result.Rejected = true;
    result.Error = QString::fromUtf8(kMsgNoEventsSection);
    return result;
  }

  timetable.Clear();
  timetable.Append(QStringLiteral("0"), BannerText());

  // Nothing to read: the load ends here, the subtitle switch is left as it is.
  if (std::all_of(napisy.begin(), napisy.end(), [](const QString& s) { return IsBlank(s); })) {
    napisy.clear();
    return result;
  }

  std::vector<TCue> cues;
  if (kind) {
    result.Kind = *kind;
    switch (*kind) {
      case skMicroDVD:
        LoadFrames(napisy, frame_rate, cues, result);
        break;
      case skMPL2:
        LoadMPL2(napisy, cues);
        break;
      case skMinutes:
        LoadMinutes(napisy, cues);
        break;
      case skLineTiming:
        LoadLineTiming(napisy, cues);
        break;
      case skSubRip:
        LoadSubRip(napisy, cues);
        break;
      case skSubStation:
        LoadSubStation(napisy, cues);
        break;
      case skSAMI:
        LoadSAMI(napisy, cues);
        break;
    }
  } else if (extension == QLatin1String(".SRT")) {
    result.Kind = skSubRip;
  } else if (extension == QLatin1String(".SMI")) {
    result.Kind = skSAMI;
  } else {
    // No line of any layout, nor a name that tells one: not a subtitle file.
    napisy.clear();
    return result;
  }
  napisy.clear();
  for (TCue& cue : cues)
    timetable.Append(cue.Start, cue.End > cue.Start ? cue.End : kNoEnd,
                     BoundedSubtitleText(cue.Text));
  result.Loaded = true;
  return result;
}

TLoadTXTResult LoadTXTFile(const QString& file_name, double frame_rate,
                           TSubtitleTimetable& timetable) {
  QStringList napisy;
  const bool read = ReadSubtitleLines(file_name, napisy);
  TLoadTXTResult result = LoadTXTLines(napisy, SubtitleExtension(file_name), frame_rate, timetable);
  if (!read && !result.Rejected)
    result.Error = QString::fromUtf8(kMsgCannotReadFile).arg(file_name);
  return result;
}

}  // namespace trelvix::subtitles
