#include "subtitles/text_decode.h"

#include <iconv.h>
#include <uchardet.h>

#include <QFile>
#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <string_view>

namespace trelvix::subtitles {
namespace {

// Files larger than this are not subtitle files; reading them would only waste memory.
constexpr qint64 kMaxSubtitleFileSize = 64 * 1024 * 1024;
// No line of a subtitle file is longer than this; of a longer one only this much is read, so that
// a hostile line costs no more than its bytes.
constexpr qsizetype kMaxLineBytes = 4 * 1024 * 1024;

// Bytes 0x80..0xFF of Windows-1250 (0xFFFD: unassigned).
constexpr std::array<char16_t, 128> kWindows1250 = {
    0x20AC, 0xFFFD, 0x201A, 0xFFFD, 0x201E, 0x2026, 0x2020, 0x2021, 0xFFFD, 0x2030, 0x0160, 0x2039,
    0x015A, 0x0164, 0x017D, 0x0179, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0xFFFD, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A, 0x00A0, 0x02C7, 0x02D8, 0x0141,
    0x00A4, 0x0104, 0x00A6, 0x00A7, 0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x0105, 0x015F, 0x00BB,
    0x013D, 0x02DD, 0x013E, 0x017C, 0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E, 0x0110, 0x0143, 0x0147, 0x00D3,
    0x00D4, 0x0150, 0x00D6, 0x00D7, 0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7, 0x010D, 0x00E9, 0x0119, 0x00EB,
    0x011B, 0x00ED, 0x00EE, 0x010F, 0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,
};

// Bytes 0x80..0xFF of ISO-8859-2 (0x80..0x9F are the C1 control characters).
constexpr std::array<char16_t, 128> kIso8859_2 = {
    0x0080, 0x0081, 0x0082, 0x0083, 0x0084, 0x0085, 0x0086, 0x0087, 0x0088, 0x0089, 0x008A, 0x008B,
    0x008C, 0x008D, 0x008E, 0x008F, 0x0090, 0x0091, 0x0092, 0x0093, 0x0094, 0x0095, 0x0096, 0x0097,
    0x0098, 0x0099, 0x009A, 0x009B, 0x009C, 0x009D, 0x009E, 0x009F, 0x00A0, 0x0104, 0x02D8, 0x0141,
    0x00A4, 0x013D, 0x015A, 0x00A7, 0x00A8, 0x0160, 0x015E, 0x0164, 0x0179, 0x00AD, 0x017D, 0x017B,
    0x00B0, 0x0105, 0x02DB, 0x0142, 0x00B4, 0x013E, 0x015B, 0x02C7, 0x00B8, 0x0161, 0x015F, 0x0165,
    0x017A, 0x02DD, 0x017E, 0x017C, 0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E, 0x0110, 0x0143, 0x0147, 0x00D3,
    0x00D4, 0x0150, 0x00D6, 0x00D7, 0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7, 0x010D, 0x00E9, 0x0119, 0x00EB,
    0x011B, 0x00ED, 0x00EE, 0x010F, 0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,
};

using TCodeTable = std::array<char16_t, 128>;

QString DecodeWithTable(const QByteArray& bytes, const TCodeTable& table) {
  QString out;
  out.resize(bytes.size());
  QChar* dst = out.data();
  for (qsizetype i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    dst[i] = b < 0x80 ? QChar(char16_t(b)) : QChar(table[b - 0x80]);
  }
  return out;
}

bool IsPolishLetter(char16_t c) {
  return std::u16string_view(u"ąćęłńóśźżĄĆĘŁŃÓŚŹŻ").find(c) != std::u16string_view::npos;
}

// Punctuation and symbols that Polish texts use beside the letters; they count neither way.
bool IsNeutralSymbol(char16_t c) {
  return std::u16string_view(u"\u00A0§¨©«\u00AD®°´·»×–—‘’‚“”„•…‹›€™").find(c) !=
         std::u16string_view::npos;
}

// Polish letters whose bytes are also common in Western text: ó and Ó are the same letters in
// Windows-1252, and ñ, Ñ and ¿ there read as ń, Ń and ż.
bool IsSharedWithWestern(char16_t c) {
  return c == u'ó' || c == u'Ó' || c == u'ń' || c == u'Ń' || c == u'ż';
}

struct TPolishScore {
  int Letters = 0;      // high bytes that are Polish letters in this reading
  int Distinctive = 0;  // of these, the ones a Western text does not produce
  int Other = 0;        // high bytes that are other letters, control characters or unassigned
  // A Polish text has Polish letters and almost nothing else among its high bytes. A few other
  // letters (a foreign name) are allowed beside letters that only Polish gives; a Western text
  // read this way (Spanish ñ, ó, ¿ beside á, é, í) or another script fails.
  bool Plausible() const {
    return Letters > 0 && (Other == 0 || (Letters >= 4 * Other && Distinctive > 0));
  }
};

TPolishScore ScorePolish(const QByteArray& bytes, const TCodeTable& table) {
  TPolishScore score;
  for (char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x80) continue;
    const char16_t c = table[b - 0x80];
    if (IsPolishLetter(c)) {
      ++score.Letters;
      if (!IsSharedWithWestern(c)) ++score.Distinctive;
    } else if (!IsNeutralSymbol(c))
      ++score.Other;
  }
  return score;
}

// Detector answers for scripts other than Latin: these are trusted as they stand.
bool IsNonLatinCharset(const QString& name) {
  static const char* const kNonLatin[] = {
      "1251",  "KOI8", "8859-5",    "IBM855", "IBM866", "CYRILLIC", "1253",     "8859-7",
      "GREEK", "1255", "8859-8",    "HEBREW", "1256",   "8859-6",   "ARABIC",   "TIS-620",
      "874",   "UTF",  "SHIFT_JIS", "EUC",    "GB",     "BIG5",     "ISO-2022", "HZ"};
  for (const char* n : kNonLatin)
    if (name.contains(QLatin1String(n))) return true;
  return false;
}

QString DetectCharset(const QByteArray& bytes) {
  std::unique_ptr<std::remove_pointer_t<uchardet_t>, decltype(&uchardet_delete)> det(
      uchardet_new(), &uchardet_delete);
  if (!det) return {};
  if (uchardet_handle_data(det.get(), bytes.constData(), size_t(bytes.size())) != 0) return {};
  uchardet_data_end(det.get());
  const char* name = uchardet_get_charset(det.get());
  return name ? QString::fromLatin1(name).toUpper() : QString();
}

// Decodes with the C library's converter; false when it does not know the character set.
// Bytes it cannot convert become U+FFFD.
bool DecodeWithIconv(const QByteArray& bytes, const QString& charset, QString& out) {
  const QByteArray from = charset.toLatin1();
  iconv_t cd = iconv_open("UTF-8", from.constData());
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::unique_ptr<void, int (*)(iconv_t)> guard(cd, &iconv_close);
  QByteArray utf8;
  std::array<char, 4096> buf;
  char* in = const_cast<char*>(bytes.constData());
  size_t in_left = size_t(bytes.size());
  while (in_left > 0) {
    char* dst = buf.data();
    size_t dst_left = buf.size();
    const size_t r = iconv(cd, &in, &in_left, &dst, &dst_left);
    utf8.append(buf.data(), qsizetype(buf.size() - dst_left));
    if (r == size_t(-1)) {
      if (errno == E2BIG) continue;
      // EILSEQ or an incomplete sequence: mark it and step over one byte.
      utf8.append("\xEF\xBF\xBD");
      ++in;
      --in_left;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  out = QString::fromUtf8(utf8);
  return true;
}

// The length of the well-formed UTF-8 sequence that starts at p[i] (1 for ASCII), 0 when the
// bytes there are not one.
int Utf8SequenceAt(const unsigned char* p, qsizetype n, qsizetype i) {
  const unsigned char c = p[i];
  if (c < 0x80) return 1;
  int extra;
  char32_t cp;
  if (c >= 0xC2 && c <= 0xDF) {
    extra = 1;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    extra = 2;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    extra = 3;
    cp = c & 0x07;
  } else {
    return 0;
  }
  if (i + extra >= n) return 0;
  for (int k = 1; k <= extra; ++k) {
    const unsigned char cc = p[i + k];
    if ((cc & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (cc & 0x3F);
  }
  if ((extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) || cp > 0x10FFFF ||
      (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  return extra + 1;
}

// Well-formed multi-byte sequences and bytes that belong to none, in a stretch of bytes.
struct TUtf8Count {
  qsizetype Sequences = 0;
  qsizetype Stray = 0;
};
TUtf8Count CountUtf8(const char* data, qsizetype n) {
  const auto* p = reinterpret_cast<const unsigned char*>(data);
  TUtf8Count count;
  for (qsizetype i = 0; i < n;) {
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    const int len = Utf8SequenceAt(p, n, i);
    if (len == 0) {
      ++count.Stray;
      ++i;
    } else {
      ++count.Sequences;
      i += len;
    }
  }
  return count;
}

enum class TUnits { kUtf8, kUtf16LE, kUtf16BE, kUtf32LE, kUtf32BE, kSingleByte };

// Text in UTF-16 without a byte-order mark: Latin text leaves every second byte zero. Looks at
// the start of the file.
TUnits GuessUtf16(const QByteArray& bytes) {
  const qsizetype n = std::min<qsizetype>(bytes.size(), 4096) & ~qsizetype(1);
  if (n < 4) return TUnits::kSingleByte;
  qsizetype even = 0, odd = 0;
  for (qsizetype i = 0; i < n; i += 2) {
    even += bytes[i] == '\0';
    odd += bytes[i + 1] == '\0';
  }
  const qsizetype pairs = n / 2;
  if (odd * 10 >= pairs * 6 && even * 10 <= pairs) return TUnits::kUtf16LE;
  if (even * 10 >= pairs * 6 && odd * 10 <= pairs) return TUnits::kUtf16BE;
  return TUnits::kSingleByte;
}

// Code units of width 2 or 4 to text; an unpaired surrogate or a value past U+10FFFF becomes
// U+FFFD, a trailing part of a unit is dropped.
QString DecodeWide(const char* data, qsizetype n, TUnits units) {
  const auto* p = reinterpret_cast<const unsigned char*>(data);
  QString out;
  if (units == TUnits::kUtf16LE || units == TUnits::kUtf16BE) {
    const bool le = units == TUnits::kUtf16LE;
    const qsizetype count = n / 2;
    out.resize(count);
    QChar* dst = out.data();
    for (qsizetype i = 0; i < count; ++i) {
      const unsigned a = p[2 * i], b = p[2 * i + 1];
      dst[i] = QChar(char16_t(le ? (a | (b << 8)) : (b | (a << 8))));
    }
    // Unpaired surrogates are not text.
    for (qsizetype i = 0; i < count; ++i) {
      if (dst[i].isHighSurrogate() && i + 1 < count && dst[i + 1].isLowSurrogate()) {
        ++i;
        continue;
      }
      if (dst[i].isSurrogate()) dst[i] = QChar::ReplacementCharacter;
    }
    return out;
  }
  const bool le = units == TUnits::kUtf32LE;
  const qsizetype count = n / 4;
  out.reserve(count);
  for (qsizetype i = 0; i < count; ++i) {
    const unsigned char* u = p + 4 * i;
    const char32_t c = le ? char32_t(u[0] | (u[1] << 8) | (u[2] << 16) | (char32_t(u[3]) << 24))
                          : char32_t(u[3] | (u[2] << 8) | (u[1] << 16) | (char32_t(u[0]) << 24));
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      out.append(QChar::ReplacementCharacter);
    } else if (c >= 0x10000) {
      out.append(QChar(QChar::highSurrogate(c)));
      out.append(QChar(QChar::lowSurrogate(c)));
    } else {
      out.append(QChar(char16_t(c)));
    }
  }
  return out;
}

// How the bytes of a file that is neither UTF-8 nor wide are read: one of the two Central
// European tables, or a character set of the C library's converter.
struct TSingleByte {
  const TCodeTable* Table = nullptr;
  QString Charset;  // for the converter when there is no table
  QString Name;
};

TSingleByte ChooseSingleByte(const QByteArray& bytes) {
  const QString detected = DetectCharset(bytes);
  if (!IsNonLatinCharset(detected)) {
    // Short files fool the detector (a two-line Windows-1250 file may come back as
    // ISO-8859-15, MAC-CENTRALEUROPE or WINDOWS-1258, and a Windows-1250 file as ISO-8859-2),
    // so the two Central European readings are weighed on their own.
    const TPolishScore w = ScorePolish(bytes, kWindows1250);
    const TPolishScore i = ScorePolish(bytes, kIso8859_2);
    const bool use_iso =
        i.Plausible() && (i.Letters > w.Letters || (i.Letters == w.Letters && i.Other < w.Other));
    if (use_iso) return {&kIso8859_2, {}, QStringLiteral("ISO-8859-2")};
    if (w.Plausible()) return {&kWindows1250, {}, QStringLiteral("WINDOWS-1250")};
  }
  QString probe;
  if (!detected.isEmpty() && DecodeWithIconv(QByteArray("a"), detected, probe))
    return {nullptr, detected, detected};
  if (DecodeWithIconv(QByteArray("a"), QStringLiteral("WINDOWS-1252"), probe))
    return {nullptr, QStringLiteral("WINDOWS-1252"), QStringLiteral("WINDOWS-1252")};
  return {nullptr, {}, QStringLiteral("ISO-8859-1")};
}

QString DecodeSingleByte(const QByteArray& bytes, const TSingleByte& how) {
  if (how.Table) return DecodeWithTable(bytes, *how.Table);
  QString text;
  if (!how.Charset.isEmpty() && DecodeWithIconv(bytes, how.Charset, text)) return text;
  return QString::fromLatin1(bytes);
}

// A line of a UTF-8 file that is not UTF-8 throughout. Beside well-formed multi-byte sequences
// a stray byte is a slip and becomes U+FFFD; a line of plain bytes only was written in a single-
// byte code page (a line pasted from an older file), read as the Polish one where it reads as
// Polish, else as Windows-1252.
QString DecodeMixedLine(const QByteArray& line) {
  const TUtf8Count count = CountUtf8(line.constData(), line.size());
  if (count.Stray == 0 || count.Sequences > 0) return QString::fromUtf8(line);
  if (ScorePolish(line, kWindows1250).Plausible()) return DecodeWithTable(line, kWindows1250);
  QString text;
  if (DecodeWithIconv(line, QStringLiteral("WINDOWS-1252"), text)) return text;
  return QString::fromLatin1(line);
}

struct TDecodePlan {
  TUnits Units = TUnits::kUtf8;
  qsizetype Skip = 0;  // the byte-order mark
  bool Mixed = false;  // UTF-8 with stray bytes: lines are checked one by one
  TSingleByte Single;
  TTextEncoding Encoding;
};

TDecodePlan PlanDecode(const QByteArray& bytes) {
  TDecodePlan plan;
  const auto b = [&](qsizetype i) {
    return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0x100u;
  };
  if (b(0) == 0xEF && b(1) == 0xBB && b(2) == 0xBF) {
    plan.Skip = 3;
    plan.Encoding = {QStringLiteral("UTF-8"), true};
    plan.Mixed = CountUtf8(bytes.constData() + 3, bytes.size() - 3).Stray > 0;
    return plan;
  }
  if (b(0) == 0xFF && b(1) == 0xFE && b(2) == 0 && b(3) == 0) {
    plan = {TUnits::kUtf32LE, 4, false, {}, {QStringLiteral("UTF-32LE"), true}};
    return plan;
  }
  if (b(0) == 0 && b(1) == 0 && b(2) == 0xFE && b(3) == 0xFF) {
    plan = {TUnits::kUtf32BE, 4, false, {}, {QStringLiteral("UTF-32BE"), true}};
    return plan;
  }
  if ((b(0) == 0xFF && b(1) == 0xFE) || (b(0) == 0xFE && b(1) == 0xFF)) {
    const bool le = b(0) == 0xFF;
    plan = {le ? TUnits::kUtf16LE : TUnits::kUtf16BE,
            2,
            false,
            {},
            {QStringLiteral("UTF-16%1").arg(le ? "LE" : "BE"), true}};
    return plan;
  }
  const TUnits wide = GuessUtf16(bytes);
  if (wide != TUnits::kSingleByte) {
    plan = {wide,
            0,
            false,
            {},
            {QStringLiteral("UTF-16%1").arg(wide == TUnits::kUtf16LE ? "LE" : "BE"), false}};
    return plan;
  }
  const TUtf8Count count = CountUtf8(bytes.constData(), bytes.size());
  // A file written in UTF-8 holds far more well-formed sequences than stray bytes; a file in a
  // single-byte code page holds few or none, since its high bytes rarely pair up that way.
  if (count.Stray == 0 || count.Sequences >= 4 * count.Stray) {
    plan.Encoding = {QStringLiteral("UTF-8"), false};
    plan.Mixed = count.Stray > 0;
    return plan;
  }
  plan.Units = TUnits::kSingleByte;
  plan.Single = ChooseSingleByte(bytes);
  plan.Encoding = {plan.Single.Name, false};
  return plan;
}

// Calls line(begin, length) for each line of the bytes, broken at CR LF, LF or CR; a final line
// break adds no empty line.
template <class Line>
void ForEachByteLine(const char* data, qsizetype n, Line&& line) {
  qsizetype start = 0;
  for (qsizetype i = 0; i < n; ++i) {
    const char c = data[i];
    if (c == '\r' || c == '\n') {
      line(data + start, i - start);
      if (c == '\r' && i + 1 < n && data[i + 1] == '\n') ++i;
      start = i + 1;
    }
  }
  if (start < n) line(data + start, n - start);
}

}  // namespace

bool IsValidUtf8(const QByteArray& bytes) {
  return CountUtf8(bytes.constData(), bytes.size()).Stray == 0;
}

QString DecodeWindows1250(const QByteArray& bytes) {
  return DecodeWithTable(bytes, kWindows1250);
}
QString DecodeIso8859_2(const QByteArray& bytes) {
  return DecodeWithTable(bytes, kIso8859_2);
}

QString DecodeSubtitleText(const QByteArray& bytes, TTextEncoding* used) {
  const TDecodePlan plan = PlanDecode(bytes);
  if (used) *used = plan.Encoding;
  const char* data = bytes.constData() + plan.Skip;
  const qsizetype n = bytes.size() - plan.Skip;
  switch (plan.Units) {
    case TUnits::kSingleByte:
      return DecodeSingleByte(QByteArray::fromRawData(data, n), plan.Single);
    case TUnits::kUtf8:
      break;
    default:
      return DecodeWide(data, n, plan.Units);
  }
  if (!plan.Mixed) return QString::fromUtf8(data, n);
  // Line by line, each with its line break.
  QString text;
  qsizetype start = 0;
  for (qsizetype i = 0; i <= n; ++i) {
    if (i < n && data[i] != '\n' && !(data[i] == '\r' && (i + 1 >= n || data[i + 1] != '\n')))
      continue;
    const qsizetype end = std::min(n, i + 1);
    if (end > start) text += DecodeMixedLine(QByteArray::fromRawData(data + start, end - start));
    start = end;
  }
  return text;
}

QStringList DecodeSubtitleLines(const QByteArray& bytes, TTextEncoding* used) {
  const TDecodePlan plan = PlanDecode(bytes);
  if (used) *used = plan.Encoding;
  const char* data = bytes.constData() + plan.Skip;
  const qsizetype n = bytes.size() - plan.Skip;
  if (plan.Units != TUnits::kUtf8 && plan.Units != TUnits::kSingleByte)
    return SplitTextLines(DecodeWide(data, n, plan.Units));
  QStringList lines;
  ForEachByteLine(data, n, [&](const char* line, qsizetype length) {
    length = std::min(length, kMaxLineBytes);
    if (plan.Units == TUnits::kSingleByte)
      lines.append(DecodeSingleByte(QByteArray::fromRawData(line, length), plan.Single));
    else if (plan.Mixed)
      lines.append(DecodeMixedLine(QByteArray::fromRawData(line, length)));
    else
      lines.append(QString::fromUtf8(line, length));
  });
  return lines;
}

QStringList SplitTextLines(const QString& text) {
  QStringList lines;
  const qsizetype n = text.size();
  qsizetype start = 0;
  for (qsizetype i = 0; i < n; ++i) {
    const QChar c = text[i];
    if (c == u'\r' || c == u'\n') {
      lines.append(text.mid(start, i - start));
      if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n') ++i;
      start = i + 1;
    }
  }
  if (start < n) lines.append(text.mid(start));
  return lines;
}

bool ReadSubtitleLines(const QString& file_name, QStringList& lines, TTextEncoding* used) {
  lines.clear();
  QFile f(file_name);
  if (!f.open(QIODevice::ReadOnly)) return false;
  if (f.size() > kMaxSubtitleFileSize) return false;
  QByteArray bytes = f.read(kMaxSubtitleFileSize + 1);
  if (bytes.size() > kMaxSubtitleFileSize) return false;
  if (f.error() != QFileDevice::NoError) return false;
  lines = DecodeSubtitleLines(bytes, used);
  return true;
}

}  // namespace trelvix::subtitles
