// LoadTXT over the seven layouts: small files written to disk, the timetable read back.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "encode_helpers.h"
#include "subtitles/subtitle_constants.h"
#include "subtitles/subtitle_layout.h"
#include "subtitles/subtitle_loader.h"
#include "support/temp_dir.h"

namespace trelvix::subtitles {
namespace {

using test::CodePage;
using test::Encode;
// Shorthand for the styles the cue tables expect; a line with none of them expects style 0.
constexpr runtime::TFontStyles I = runtime::fsItalic, B = runtime::fsBold, U = runtime::fsUnderline;

// One line as the viewer gets it: the text without markup and its style.
struct Line {
  const char* text;
  // Compared exactly with the style ApplyMarkup gives when the configured style is 0, so 0 here
  // means the loaded text carried no style markup for this line.
  runtime::TFontStyles style = 0;
};
// One expected timetable row after the banner. start_ms is checked within 40 ms of the start
// parsed from the row's key.
struct Cue {
  int start_ms;
  // The row's text, split and marked up, must give exactly this many lines, in this order.
  std::vector<Line> lines;
  int end_ms = -2;  // -2: not checked; kNoEnd (-1): the file gives none
};

// One file written to disk, loaded with LoadTXTFile, and the result it must give.
struct LoadCase {
  const char* name;
  const char* file;  // the extension names the file; the content decides the layout
  std::string bytes;
  // The video frame rate handed to the loader; frame-based layouts time their frames with it
  // unless the file names its own rate, as in the RateHeader case.
  double fps;
  // Compared with the reported TLoadTXTResult::Kind, one of the sk constants.
  int kind;
  std::vector<Cue> cues;  // after the banner, in the file's order
};

// Google Test finds this by argument-dependent lookup and prints only the case name in failure
// messages, instead of the raw bytes of the file.
void PrintTo(const LoadCase& c, std::ostream* os) {
  *os << c.name;
}

// Frame numbers divided by the rate give the times: {250} at 25 fps is 250 / 25 = 10 s = 10000 ms.
// With the header rate 23.976, frame 2400 is 100100 ms and frame 2500 is about 104271 ms.
std::vector<LoadCase> MicroDVDCases() {
  return {
      {"Basic",
       "a.txt",
       "{250}{300}Hello|World\n",
       25,
       skMicroDVD,
       {{10000, {{"Hello"}, {"World"}}, 12000}}},
      // Frames are not rounded to whole seconds, nor moved when their second is taken.
      {"FractionsOfASecond",
       "a.sub",
       "{255}{270}A\n{272}{280}B\n{283}{290}C\n{295}{300}D\n",
       25,
       skMicroDVD,
       {{10200, {{"A"}}, 10800}, {10880, {{"B"}}}, {11320, {{"C"}}}, {11800, {{"D"}}}}},
      // The file's own rate header times its frames and is no subtitle.
      {"RateHeader",
       "a.txt",
       "{1}{1}23.976\r\n{2400}{2500}Tak\r\n",
       25,
       skMicroDVD,
       {{100100, {{"Tak"}}, 104271}}},
      {"VideoRate", "a.txt", "{2400}{2500}x\n", 23.976, skMicroDVD, {{100100, {{"x"}}}}},
      {"OutOfOrderAndSameStart",
       "a.txt",
       "{260}{300}B\n{250}{300}A\n{250}{300}A2\n",
       25,
       skMicroDVD,
       {{10400, {{"B"}}}, {10000, {{"A"}}}, {10000, {{"A2"}}}}},
      {"BadLinesSkipped",
       "a.txt",
       "{abc}{10}bad\n{10}no second brace\n{75}{80}ok\n",
       25,
       skMicroDVD,
       {{3000, {{"ok"}}}}},
      {"CreditLineAndShortLines",
       "a.txt",
       "{1}{1}SubEdit b.4060 (http://subedit.com.pl)\n\nxy\n{250}{300}After\n",
       25,
       skMicroDVD,
       {{10000, {{"After"}}}}},
      // A style of one line stays on it; one in capitals holds for all lines.
      {"Styles",
       "a.txt",
       "{25}{50}{y:i}Kursywa|prosto\n{75}{100}{Y:b}Obie|linie\n{125}{150}/Ukos|{y:u}pod\n",
       25,
       skMicroDVD,
       {{1000, {{"Kursywa", I}, {"prosto"}}},
        {3000, {{"Obie", B}, {"linie", B}}},
        {5000, {{"Ukos", I}, {"pod", U}}}}},
      {"NamedSrt", "a.srt", "{25}{50}Brace\n", 25, skMicroDVD, {{1000, {{"Brace"}}}}},
  };
}

// Bracketed numbers are tenths of a second: [1] is 100 ms and [20] is 2000 ms. An empty second
// bracket gives kNoEnd.
std::vector<LoadCase> MPL2Cases() {
  return {
      {"Basic",
       "a.txt",
       "[1][20]Text\n[123][150]Text\n[600][700]/Kursywa|druga\n",
       25,
       skMPL2,
       {{100, {{"Text"}}, 2000}, {12300, {{"Text"}}, 15000}, {60000, {{"Kursywa", I}, {"druga"}}}}},
      // A first subtitle past 1000 s is MPL2 all the same.
      {"PastAThousandSeconds",
       "a.txt",
       "[10005][10030]Late\n[10040][]Open end\n",
       25,
       skMPL2,
       {{1000500, {{"Late"}}, 1003000}, {1004000, {{"Open end"}}, kNoEnd}}},
  };
}

// [mm:ss] times: [01:23] is 83000 ms. A single bracket gives no end, and a second bracket gives
// the end.
std::vector<LoadCase> MinutesCases() {
  return {
      {"Basic",
       "a.txt",
       "[01:23]Text\n[01:30][01:33]Second|{y:i}line\n",
       25,
       skMinutes,
       {{83000, {{"Text"}}, kNoEnd}, {90000, {{"Second"}, {"line", I}}, 93000}}},
  };
}

// h:mm:ss times followed by ':' or '=': 0:01:02 is 62000 ms. The last row, with no text, yields no
// cue, but its time 69000 becomes the end of the cue before it. The BadTimesSkipped case shows
// that minute 61 and single-digit fields are dropped.
std::vector<LoadCase> LineTimingCases() {
  return {
      {"Basic",
       "a.txt",
       "0:01:02:Text\n00:01:05:Line|two\n00:01:07=ok\n00:01:09:\n",
       25,
       skLineTiming,
       {{62000, {{"Text"}}}, {65000, {{"Line"}, {"two"}}}, {67000, {{"ok"}}, 69000}}},
      // Rows of one time stay at that time: they are shown together.
      {"SameTime",
       "a.txt",
       "00:01:10:A\n00:01:10:B\n",
       25,
       skLineTiming,
       {{70000, {{"A"}}}, {70000, {{"B"}}}}},
      {"BadTimesSkipped",
       "a.txt",
       "00:61:00:bad\n1:2:3:bad\n00:01:07=ok\n",
       25,
       skLineTiming,
       {{67000, {{"ok"}}}}},
  };
}

// Counter lines are not text. In NoBlankLines, the "42" line that follows a timing line is kept as
// subtitle text. WebVTT input, including the short mm:ss.ttt form, is reported as SubRip.
std::vector<LoadCase> SubRipCases() {
  return {
      {"Basic",
       "a.srt",
       "1\r\n00:01:02,900 --> 00:01:05,000\r\nFirst line\r\nNic.\r\n\r\n"
       "2\r\n00:01:10,000 --> 00:01:12,000\r\nYou!\r\n\r\n"
       "3\r\n00:01:20,000 --> 00:01:22,000\r\nLast one\r\nat the end\r\n",
       25,
       skSubRip,
       {{62900, {{"First line"}, {"Nic."}}, 65000},
        {70000, {{"You!"}}, 72000},
        {80000, {{"Last one"}, {"at the end"}}, 82000}}},
      // An empty cue gives no row and takes nothing of the next one.
      {"EmptyCue",
       "a.srt",
       "1\n00:00:01,000 --> 00:00:02,000\n\n2\n00:00:03,000 --> 00:00:04,000\nDwa\n",
       25,
       skSubRip,
       {{3000, {{"Dwa"}}}}},
      {"NoBlankLines",
       "a.srt",
       "1\n00:00:01,000 --> 00:00:02,000\nFirst\n2\n00:00:03,000 --> 00:00:04,000\n42\nSecond\n",
       25,
       skSubRip,
       {{1000, {{"First"}}}, {3000, {{"42"}, {"Second"}}}}},
      // A SubRip file named .txt is SubRip.
      {"NamedTxt",
       "a.txt",
       "1\n00:00:01,000 --> 00:00:04,000\nText\n",
       25,
       skSubRip,
       {{1000, {{"Text"}}, 4000}}},
      {"Markup",
       "a.srt",
       "1\n00:00:01,000 --> 00:00:02,000\n<i>Kursywa</i>\nzwykła\n\n"
       "2\n00:00:03,000 --> 00:00:04,000\n<b>Gruby tekst</b> <u>x</u>\n<I>Duże</I>\n\n"
       "3\n00:00:05,000 --> 00:00:06,000\n<font color=\"#FFFF00\">Żółty</font> i dalej\n\n"
       "4\n00:00:07,000 --> 00:00:08,000\n{\\an8}Na górze\n",
       25,
       skSubRip,
       {{1000, {{"Kursywa", I}, {"zwykła"}}},
        {3000, {{"Gruby tekst x", B}, {"Duże", I}}},
        {5000, {{"Żółty i dalej"}}},
        {7000, {{"Na górze"}}}}},
      {"WebVTT",
       "a.srt",
       "WEBVTT\n\n00:01.000 --> 00:02.500 line:0\n<v Anna>Hej <c.loud>ty</c></v>\n\n"
       "00:00:03.000 --> 00:00:04.000\n<i>Dwa</i>\n",
       25,
       skSubRip,
       {{1000, {{"Hej ty"}}, 2500}, {3000, {{"Dwa", I}}, 4000}}},
  };
}

// Dialogue lines become rows in file order, and Comment lines give none. h:mm:ss.cc times are in
// hundredths, so 0:00:05.50 is 5500 ms. The text is the last field, so commas inside it, as in
// "Hello, world", stay in the text.
std::vector<LoadCase> SubStationCases() {
  return {
      {"Advanced",
       "a.ass",
       "[Script Info]\nTitle: x\n\n[V4+ Styles]\nStyle: Default,Arial,20\n\n[Events]\n"
       "; the format line need not come first\n"
       "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
       "Dialogue: 0,0:00:05.50,0:00:07.00,Top,,0,0,0,,Hello, world\\Nline two\n"
       "Comment: 0,0:00:01.00,0:00:03.00,Default,,0,0,0,,Original text\n"
       "Dialogue: 0,0:00:01.00,0:00:03.00,Default,,0,0,0,,{\\i1}Hi{\\i0} there\n"
       "Dialogue: 0,0:00:09.00,0:00:10.00,Default,,0,0,0,,{\\an8}{\\b1}0\n",
       25,
       skSubStation,
       {{5500, {{"Hello, world"}, {"line two"}}, 7000},
        {1000, {{"Hi there"}}, 3000},
        {9000, {{"0", B}}, 10000}}},
      {"Alpha",
       "a.ssa",
       "[Script Info]\n[Events]\nFormat: Marked, Start, End, Style, Name, MarginL, MarginR, "
       "MarginV, Effect, Text\nDialogue: Marked=0,0:01:02.00,0:01:04.00,*Default,,0,0,0,,Zdanie\n",
       25,
       skSubStation,
       {{62000, {{"Zdanie"}}, 64000}}},
      // The format line is where it is; without one the usual fields are taken.
      {"NoFormatLine",
       "a.ass",
       "[Events]\nDialogue: 0,0:00:02.00,0:00:03.00,Default,,0,0,0,,{\\i1}Ukos\\Ndalej\n",
       25,
       skSubStation,
       {{2000, {{"Ukos", I}, {"dalej", I}}, 3000}}},
      {"NamedTxt",
       "a.txt",
       "[Script Info]\n[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, "
       "MarginV, Effect, Text\nDialogue: 0,0:00:04.25,0:00:05.00,Default,,0,0,0,,Cztery\n",
       25,
       skSubStation,
       {{4250, {{"Cztery"}}, 5000}}},
  };
}

// Each SYNC Start is in milliseconds, and the next SYNC ends the cue before it. A paragraph
// holding only &nbsp; gives no row of its own, and <br> in any case splits lines.
std::vector<LoadCase> SAMICases() {
  return {
      {"Basic",
       "a.smi",
       "<SAMI>\n<BODY>\n<SYNC Start=62900><P Class=ENCC>one<br>two<BR>three\n"
       "<SYNC Start=64000><P Class=ENCC>&nbsp;\n<SYNC Start=\"66000\"><P Class=ENCC>"
       "<i>four</i>\n</BODY>\n</SAMI>\n",
       25,
       skSAMI,
       {{62900, {{"one"}, {"two"}, {"three"}}, 64000}, {66000, {{"four", I}}, kNoEnd}}},
      // The text on the line after the tags.
      {"TextOnTheNextLine",
       "a.smi",
       "<SAMI><BODY>\n<SYNC Start=1000>\n<P Class=PLPL>\nPierwsza linia\n<br>druga\n"
       "<SYNC Start=2500><P Class=PLPL>\nKolejny\n</BODY></SAMI>\n",
       25,
       skSAMI,
       {{1000, {{"Pierwsza linia"}, {"druga"}}, 2500}, {2500, {{"Kolejny"}}}}},
  };
}

// The encoding is found from the bytes themselves. The UTF-16 and UTF-32 cases use 5 fps so that
// frame {5} is 1000 ms. Their strings are built with an explicit length, because a plain C string
// would stop at the first zero byte.
std::vector<LoadCase> CharsetCases() {
  std::string polish_utf8 =
      "1\n00:00:05,000 --> 00:00:06,000\nŻółta łódź\nświeci się\n\n2\n00:00:09,000 --> "
      "00:00:10,000\nGęś i \xB9 kaczka\n";
  return {
      {"Windows1250",
       "a.txt",
       Encode("{1}{50}Zażółć gęślą jaźń\n{60}{100}Idź spać, Świnko|Żółw\n", CodePage::Windows1250),
       25,
       skMicroDVD,
       {{40, {{"Zażółć gęślą jaźń"}}}, {2400, {{"Idź spać, Świnko"}, {"Żółw"}}}}},
      {"Iso8859_2",
       "a.txt",
       Encode("[10][20]Śpiewaj, ptaszku\n[30][40]Ąę źle\n", CodePage::Iso8859_2),
       25,
       skMPL2,
       {{1000, {{"Śpiewaj, ptaszku"}}}, {3000, {{"Ąę źle"}}}}},
      // One stray Windows-1250 byte does not turn a UTF-8 file into Windows-1250.
      {"Utf8WithAStrayByte",
       "a.srt",
       polish_utf8,
       25,
       skSubRip,
       {{5000, {{"Żółta łódź"}, {"świeci się"}}}, {9000, {{"Gęś i \xEF\xBF\xBD kaczka"}}}}},
      {"Utf8Bom",
       "a.srt",
       "\xEF\xBB\xBF"
       "1\n00:00:02,000 --> 00:00:03,000\nZa\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87\n",
       25,
       skSubRip,
       {{2000, {{"Zażółć"}}}}},
      {"Utf16LeBom",
       "a.sub",
       std::string("\xFF\xFE{\0"
                   "5\0}\0{\0}\0\x05\x01\n\0",
                   16),
       5,
       skMicroDVD,
       {{1000, {{"ą"}}}}},
      {"Utf16LeWithoutBom",
       "a.sub",
       std::string("{\0"
                   "5\0}\0{\0}\0\x05\x01\n\0",
                   14),
       5,
       skMicroDVD,
       {{1000, {{"ą"}}}}},
      {"Utf16BeWithoutBom",
       "a.sub",
       std::string("\0{\0"
                   "5\0}\0{\0}\x01\x05\0\n",
                   14),
       5,
       skMicroDVD,
       {{1000, {{"ą"}}}}},
      {"Utf32LeBom",
       "a.sub",
       std::string("\xFF\xFE\0\0{\0\0\0"
                   "5\0\0\0}\0\0\0{\0\0\0}\0\0\0\x05\x01\0\0"
                   "\x00\xF6\x01\0\n\0\0\0",
                   36),
       5,
       skMicroDVD,
       {{1000, {{"ą\xF0\x9F\x98\x80"}}}}},
  };
}

// The lines of a row's text as the viewer gets them.
std::vector<std::pair<QString, runtime::TFontStyles>> Shown(const QString& text) {
  // Marks the text up the same way the layout does, with configured style 0, so an unstyled line
  // reads as 0.
  TSubtitleLines lines = SplitSubtitleLines(text);
  const TMarkup m = ApplyMarkup(lines, {"Arial", runtime::clWhite, 0});
  std::vector<std::pair<QString, runtime::TFontStyles>> out;
  for (int i = 0; i < lines.Count; ++i) out.emplace_back(lines.Line[i], m.Font[i].Style);
  return out;
}

// Parameterised fixture; each LoadCase from the instantiations below runs through the single test
// that follows.
class LoadTXTTable : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LoadTXTTable, EveryCueAtItsTimeWithItsTextAndStyles) {
  const LoadCase& c = GetParam();
  // The file really goes to disk under the case's name, so LoadTXTFile sees both the extension and
  // the bytes.
  trelvix::test::TempDir dir;
  const std::string path = dir.File(c.file);
  trelvix::test::WriteFile(path, c.bytes);
  TSubtitleTimetable t;
  const TLoadTXTResult r = LoadTXTFile(QString::fromStdString(path), c.fps, t);
  EXPECT_TRUE(r.Loaded);
  EXPECT_FALSE(r.Rejected);
  EXPECT_TRUE(r.Error.isEmpty()) << r.Error.toStdString();
  EXPECT_EQ(r.Kind, c.kind);
  // Row 0 is the banner with key "0", placed ahead of the loaded cues.
  ASSERT_GE(t.Count(), 1);
  EXPECT_EQ(t.Row(0).Key, "0");
  EXPECT_EQ(t.Row(0).Text, ".:: www.trelvix.com ::.");
  // Everything after the banner must match the expected cues one for one.
  ASSERT_EQ(size_t(t.Count() - 1), c.cues.size());
  for (size_t i = 0; i < c.cues.size(); ++i) {
    SCOPED_TRACE("cue " + std::to_string(i));
    const Cue& want = c.cues[i];
    const TTimetableRow& row = t.Row(int(i) + 1);
    // The key holds the start in milliseconds as text; ParseKey yields nothing if the key is not a
    // number.
    const auto start = TSubtitleTimetable::ParseKey(row.Key);
    ASSERT_TRUE(start);
    // 40 ms is one frame at 25 fps, which leaves room for frame-to-millisecond rounding.
    EXPECT_NEAR(double(*start), want.start_ms, 40);
    if (want.end_ms == kNoEnd) {
      EXPECT_EQ(row.EndMs, kNoEnd);
    } else if (want.end_ms >= 0) {
      EXPECT_NEAR(double(row.EndMs), want.end_ms, 40);
    }
    const auto lines = Shown(row.Text);
    ASSERT_EQ(lines.size(), want.lines.size()) << row.Text.toStdString();
    for (size_t k = 0; k < lines.size(); ++k) {
      EXPECT_EQ(lines[k].first, QString::fromUtf8(want.lines[k].text)) << "line " << k;
      EXPECT_EQ(lines[k].second, want.lines[k].style) << "line " << k;
    }
  }
}

// Each case's name becomes the test's suffix. Google Test requires these names to be unique within
// a suite and made only of letters, digits and underscores.
const auto kCaseName = [](const auto& info) { return std::string(info.param.name); };
INSTANTIATE_TEST_SUITE_P(MicroDVD, LoadTXTTable, ::testing::ValuesIn(MicroDVDCases()), kCaseName);
INSTANTIATE_TEST_SUITE_P(MPL2, LoadTXTTable, ::testing::ValuesIn(MPL2Cases()), kCaseName);
INSTANTIATE_TEST_SUITE_P(Minutes, LoadTXTTable, ::testing::ValuesIn(MinutesCases()), kCaseName);
INSTANTIATE_TEST_SUITE_P(LineTiming, LoadTXTTable, ::testing::ValuesIn(LineTimingCases()),
                         kCaseName);
INSTANTIATE_TEST_SUITE_P(SubRip, LoadTXTTable, ::testing::ValuesIn(SubRipCases()), kCaseName);
INSTANTIATE_TEST_SUITE_P(SubStation, LoadTXTTable, ::testing::ValuesIn(SubStationCases()),
                         kCaseName);
INSTANTIATE_TEST_SUITE_P(SAMI, LoadTXTTable, ::testing::ValuesIn(SAMICases()), kCaseName);
INSTANTIATE_TEST_SUITE_P(Charsets, LoadTXTTable, ::testing::ValuesIn(CharsetCases()), kCaseName);

TEST(LoadTXT, TheFileFrameRateIsReported) {
  QStringList lines{"{1}{1}29.97", "{2997}{3000}x"};
  TSubtitleTimetable t;
  const TLoadTXTResult r = LoadTXTLines(lines, ".SUB", 25, t);
  EXPECT_DOUBLE_EQ(r.FileFrameRate, 29.97);
  ASSERT_EQ(t.Count(), 2);
  EXPECT_EQ(t.Row(1).Key, "100000");
}

// The timetable's rows, for the tests below.
std::vector<QString> DataRows(const TSubtitleTimetable& t) {
  std::vector<QString> rows;
  // Starts at 1 to skip the banner in row 0.
  for (int i = 1; i < t.Count(); ++i) rows.push_back(t.Row(i).Text);
  return rows;
}

// An ASS file with no [Events] section, whether it has only a header or is empty, is rejected with
// kMsgNoEventsSection. The table is left exactly as it was, with no banner added.
TEST(LoadTXT, SubStationWithoutEventsKeepsThePreviousTimetable) {
  trelvix::test::TempDir dir;
  for (const char* bytes : {"[Script Info]\nTitle: nothing\n", ""}) {
    const std::string path = dir.File("x.ASS");
    trelvix::test::WriteFile(path, bytes);
    TSubtitleTimetable t;
    t.Append(5000, "kept");
    const TLoadTXTResult r = LoadTXTFile(QString::fromStdString(path), 25, t);
    EXPECT_TRUE(r.Rejected);
    EXPECT_FALSE(r.Loaded);
    EXPECT_EQ(r.Error, QString::fromUtf8(kMsgNoEventsSection));
    ASSERT_EQ(t.Count(), 1);
    EXPECT_EQ(t.Row(0).Text, "kept");
  }
}

// "\n\n" holds no text, "x\n\nab\n" holds only lines too short to parse, and the third file does
// not exist. None of them loads or is rejected, and no row past the first remains.
TEST(LoadTXT, EmptyOrUnreadableFileLeavesTheBannerAndTheSwitch) {
  trelvix::test::TempDir dir;
  const std::string empty = dir.File("empty.srt");
  trelvix::test::WriteFile(empty, "\n\n");
  const std::string blank = dir.File("blank.txt");
  trelvix::test::WriteFile(blank, "x\n\nab\n");
  for (const std::string& path : {empty, blank, dir.File("missing.txt")}) {
    TSubtitleTimetable t;
    t.Append(5000, "old");
    const TLoadTXTResult r = LoadTXTFile(QString::fromStdString(path), 25, t);
    EXPECT_FALSE(r.Loaded) << path;
    EXPECT_FALSE(r.Rejected);
    EXPECT_TRUE(DataRows(t).empty());
  }
  TSubtitleTimetable t;
  // Only a file that cannot be opened is checked for a non-empty error.
  EXPECT_FALSE(LoadTXTFile(QString::fromStdString(dir.File("missing.txt")), 25, t).Error.isEmpty());
}

// All 3100 line-timing rows load, the last at 3099 s. Passing the list to LoadTXTLines empties it.
// A second load into the same table leaves the count at 1 + 3100, so rows from the first load do
// not pile up.
TEST(LoadTXT, NoLayoutReadsOnlyPartOfALongFile) {
  QStringList timing, dvd;
  for (int i = 0; i < 3100; ++i) {
    // Hours, minutes and seconds of i seconds: i = 3099 gives 00:51:39.
    timing << QString::asprintf("%02d:%02d:%02d:line %d", i / 3600, i / 60 % 60, i % 60, i);
    // Frames i * 25 at 25 fps start at i seconds, so this list holds the same cue times as the
    // timing list.
    dvd << QString::asprintf("{%d}{%d}line %d", i * 25, i * 25 + 10, i);
  }
  TSubtitleTimetable t;
  LoadTXTLines(timing, ".TXT", 25, t);
  EXPECT_EQ(t.Count(), 1 + 3100);
  EXPECT_EQ(t.Row(3100).Key, "3099000");
  EXPECT_TRUE(timing.isEmpty());
  LoadTXTLines(dvd, ".TXT", 25, t);
  EXPECT_EQ(t.Count(), 1 + 3100);
}

// A rate of 0 is treated as 25, so frame 5 starts at 5 / 25 s = 200 ms.
TEST(LoadTXT, NoFrameRateCountsAsTwentyFive) {
  QStringList lines{"{5}{6}five"};
  TSubtitleTimetable t;
  LoadTXTLines(lines, ".SUB", 0.0, t);
  ASSERT_EQ(t.Count(), 2);
  EXPECT_EQ(t.Row(1).Key, "200");
}

// Matching ignores case and looks only at the last extension: "g.x.srt" passes, while "a.srt.bak",
// a bare "srt" and an empty "a." fail. SubtitleExtension returns that extension in capitals with
// its dot.
TEST(LoadTXT, ExtensionsOfSubtitleFiles) {
  for (const char* name : {"a.txt", "b.SUB", "c.Srt", "d.ssa", "e.SMI", "f.ass", "g.x.srt"})
    EXPECT_TRUE(IsSubtitleFileName(name)) << name;
  for (const char* name : {"a.avi", "srt", "a.srt.bak", "a."})
    EXPECT_FALSE(IsSubtitleFileName(name)) << name;
  EXPECT_EQ(SubtitleExtension("/x/film.napisy.Srt"), ".SRT");
}

}  // namespace
}  // namespace trelvix::subtitles
