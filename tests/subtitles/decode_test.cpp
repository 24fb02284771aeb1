// Text decoding of subtitle files: byte-order marks, UTF-8, and 8-bit files whose code page has
// to be found (short Polish files are where a detector alone goes wrong).
#include <gtest/gtest.h>

#include "encode_helpers.h"
#include "subtitles/text_decode.h"

namespace trelvix::subtitles {
namespace {

using test::CodePage;
using test::Encode;

// The explicit size keeps any zero bytes the string holds.
QByteArray B(const std::string& s) {
  return QByteArray(s.data(), qsizetype(s.size()));
}

// Each text is checked in both code pages, once as written and once as 200 copies.
const char* const kPolishTexts[] = {
    // Two short MicroDVD lines: a detector alone calls some of these Western or Mac.
    "{1}{50}Idę.\n",
    "{1}{50}Już idę do domu.\n{60}{100}Dobrze.\n",
    "{1}{50}Tak, wiem.\n{60}{100}Cóż, to źle.\n",
    "{0}{25}Zrób to.\n{30}{60}Późno już.\n",
    "{1}{50}Śmiało!\n{60}{100}Dzięki.\n",
    ("[10][20]Kiedy przyjdziesz do domu?\n[30][40]Nie wiem, może jutro. Idź już spać.\n"
     "[50][60]Śpij dobrze, kochanie.\n"),
    "{1}{50}Zażółć gęślą jaźń\n{60}{100}ZAŻÓŁĆ GĘŚLĄ JAŹŃ\n",
};

TEST(DecodeSubtitleText, PolishInBothCentralEuropeanCodePagesShortAndLong) {
  for (const char* utf8 : kPolishTexts) {
    QString longer;
    // The expected text of the long case, built once per text.
    for (int i = 0; i < 200; ++i) longer += QString::fromUtf8(utf8);
    for (CodePage cp : {CodePage::Windows1250, CodePage::Iso8859_2}) {
      for (bool is_long : {false, true}) {
        std::string bytes = Encode(utf8, cp);
        QString expected = QString::fromUtf8(utf8);
        if (is_long) {
          std::string all;
          for (int i = 0; i < 200; ++i) all += bytes;
          bytes = all;
          expected = longer;
        }
        // Names the encoding chosen, so a failure shows what the bytes were taken for.
        TTextEncoding used;
        EXPECT_EQ(DecodeSubtitleText(B(bytes), &used), expected)
            << utf8 << " as " << (cp == CodePage::Windows1250 ? "1250" : "8859-2")
            << (is_long ? " (long)" : "") << ", read as " << used.Name.toStdString();
      }
    }
  }
}

TEST(DecodeSubtitleText, Utf8ShortAndLong) {
  const QString text = QString::fromUtf8("{1}{50}Zażółć gęślą jaźń|ŻÓŁW\n");
  // One copy and 300 copies must both be taken for UTF-8 without a mark.
  for (int copies : {1, 300}) {
    QString all;
    for (int i = 0; i < copies; ++i) all += text;
    TTextEncoding used;
    EXPECT_EQ(DecodeSubtitleText(all.toUtf8(), &used), all);
    EXPECT_EQ(used.Name, "UTF-8");
    EXPECT_FALSE(used.FromBom);
  }
}

TEST(DecodeSubtitleText, ByteOrderMarks) {
  const QString text = QString::fromUtf8("Łódź\nż");
  TTextEncoding used;
  // The mark is left out of the result, and FromBom reports that it decided the encoding.
  EXPECT_EQ(DecodeSubtitleText("\xEF\xBB\xBF" + text.toUtf8(), &used), text);
  EXPECT_TRUE(used.FromBom);
  QByteArray le("\xFF\xFE"), be("\xFE\xFF");
  // Builds UTF-16 by hand from the code units after each mark: low byte first for LE, high byte
  // first for BE; every character here is a single unit.
  for (QChar c : text) {
    le.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    be.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
  }
  EXPECT_EQ(DecodeSubtitleText(le, &used), text);
  EXPECT_EQ(used.Name, "UTF-16LE");
  EXPECT_EQ(DecodeSubtitleText(be, &used), text);
  EXPECT_EQ(used.Name, "UTF-16BE");
}

// Eight-bit files in other code pages must be read in their own code page, as the expected texts
// show, not as Polish.
TEST(DecodeSubtitleText, WesternAndCyrillicFilesAreNotTakenForPolish) {
  struct Case {
    QByteArray bytes;
    const char* expected;
  } cases[] = {
      // Spanish in Windows-1252: ñ, ó and ¿ are Polish letters in Windows-1250, á, é, í are not.
      {"{1}{50}\xBF"
       "D\xF3nde est\xE1 la estaci\xF3n?\n{60}{100}Ma\xF1"
       "ana por la ma\xF1"
       "ana, se\xF1or.\n",
       "{1}{50}¿Dónde está la estación?\n{60}{100}Mañana por la mañana, señor.\n"},
      {"{1}{50}O\xF9 est la gare? Tr\xE8s loin. \xC7"
       "a va, \xE9l\xE8ve.\n",
       "{1}{50}Où est la gare? Très loin. Ça va, élève.\n"},
      // Russian in Windows-1251.
      {"{1}{50}\xCF\xF0\xE8\xE2\xE5\xF2, \xEA\xE0\xEA \xE4\xE5\xEB\xE0?\n"
       "{60}{100}\xD5\xEE\xF0\xEE\xF8\xEE, \xF1\xEF\xE0\xF1\xE8\xE1\xEE.\n",
       "{1}{50}Привет, как дела?\n{60}{100}Хорошо, спасибо.\n"},
  };
  for (const Case& c : cases) {
    TTextEncoding used;
    EXPECT_EQ(DecodeSubtitleText(c.bytes, &used), QString::fromUtf8(c.expected))
        << "read as " << used.Name.toStdString();
  }
}

TEST(DecodeSubtitleText, PolishUtf8WithOneStrayByteStaysUtf8) {
  // A Polish UTF-8 file into which one Windows-1250 "ą" (0xB9) slipped.
  const QByteArray bytes =
      "{1}{50}Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87 g\xC4\x99\xC5\x9Bl\xC4\x85 ja\xC5\xBA\xC5\x84\n"
      "{60}{100}Id\xC5\xBA sp\xC4\x85\xC4\x87, \xC5\x9Awinko\n"
      "{110}{150}W\xB9sy\n"
      "{160}{200}Posz\xB3o, ju\xBF!\n";
  TTextEncoding used;
  // Decoding line by line keeps UTF-8 for the file, and only lines that are not valid UTF-8 fall
  // back to an 8-bit code page.
  const QStringList lines = DecodeSubtitleLines(bytes, &used);
  EXPECT_EQ(used.Name, "UTF-8");
  ASSERT_EQ(lines.size(), 4);
  EXPECT_EQ(lines[0], QString::fromUtf8("{1}{50}Zażółć gęślą jaźń"));
  EXPECT_EQ(lines[1], QString::fromUtf8("{60}{100}Idź spąć, Świnko"));
  // A line of single bytes is read in the Polish code page; nothing else is garbled.
  EXPECT_EQ(lines[2], QString::fromUtf8("{110}{150}Wąsy"));
  // The fourth line holds single bytes too and is read the same way.
  EXPECT_EQ(lines[3], QString::fromUtf8("{160}{200}Poszło, już!"));
  // The whole-text call gives the same lines, joined by '\n' with a final '\n'.
  EXPECT_EQ(DecodeSubtitleText(bytes), lines.join(u'\n') + u'\n');
}

// The UTF-16 cases have no mark, so their width and byte order must come from where the zero bytes
// fall. The UTF-32 cases begin with a mark, and the LE one starts with the same two bytes as a
// UTF-16LE mark. Every case must decode to "Aą\n".
TEST(DecodeSubtitleText, WideEncodingsWithAndWithoutAMark) {
  struct Case {
    QByteArray bytes;
    const char* name;
  } cases[] = {
      {QByteArray("A\0\x05\x01\n\0", 6), "UTF-16LE"},
      {QByteArray("\0A\x01\x05\0\n", 6), "UTF-16BE"},
      {QByteArray("\xFF\xFE\0\0A\0\0\0\x05\x01\0\0\n\0\0\0", 16), "UTF-32LE"},
      {QByteArray("\0\0\xFE\xFF\0\0\0A\0\0\x01\x05\0\0\0\n", 16), "UTF-32BE"},
  };
  for (const Case& c : cases) {
    TTextEncoding used;
    EXPECT_EQ(DecodeSubtitleText(c.bytes, &used), QString::fromUtf8("Aą\n")) << c.name;
    EXPECT_EQ(used.Name, c.name);
  }
}

// Validity covers the whole buffer: overlong forms, surrogates, code points past U+10FFFF and a
// sequence cut off at the end all fail, while an empty buffer passes.
TEST(IsValidUtf8, Table) {
  struct Case {
    QByteArray bytes;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain ascii", true},
      {"\xC5\xBC\xC3\xB3\xC5\x82w", true},
      {"\xF0\x9F\x98\x80", true},
      {"\xC0\x80", false},          // overlong NUL
      {"\xE0\x80\x80", false},      // overlong
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // past U+10FFFF
      {"\xC5", false},              // cut short
      {"ab\xE6", false},            // Windows-1250 ć
      {"\x80", false},
  };
  // The bytes are printed as hex on failure because they are not readable text.
  for (const Case& c : cases) EXPECT_EQ(IsValidUtf8(c.bytes), c.valid) << c.bytes.toHex().data();
}

// CRLF, LF and CR each end a line. One final break adds no empty line, but a blank line before it
// does, so "a\n\nb\r\n\r\n" gives a, "", b, "".
TEST(SplitTextLines, LineBreaks) {
  EXPECT_EQ(SplitTextLines("a\r\nb\nc\rd"), (QStringList{"a", "b", "c", "d"}));
  EXPECT_EQ(SplitTextLines("a\n"), QStringList{"a"});
  EXPECT_EQ(SplitTextLines("a\n\nb\r\n\r\n"), (QStringList{"a", "", "b", ""}));
  // Empty input gives no lines at all, not one empty line.
  EXPECT_TRUE(SplitTextLines("").isEmpty());
}

}  // namespace
}  // namespace trelvix::subtitles
