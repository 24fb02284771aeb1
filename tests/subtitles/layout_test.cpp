// Subtitle layout: reading times, markup, line split, split positions and the fit to width.
#include <gtest/gtest.h>

#include <vector>

#include "subtitles/subtitle_layout.h"
#include "subtitles/timetable.h"

namespace trelvix::subtitles {
namespace {

using runtime::TColor;

QString Chars(int n) {
  return QString(n, u'a');
}

TEST(ReadingTime, IntelligentSubtitles) {
  TSubtitleSettings s;  // defaults: speed 4000, intelligent subtitles on
  struct Case {
    QString text;
    int waiting;
    int64_t gap;
    int64_t expected;
  } cases[] = {
      {Chars(40), 1, 0, 2400},
      {Chars(2), 1, 0, 800},
      {Chars(100), 1, 0, 5500},
      {Chars(40), 2, 0, 1800},
      {Chars(40), 5, 0, 1800},
      // "www." quarters the time: 4000 * 150 / 100 / 4 = 1500.
      {"www." + Chars(96), 1, 0, 1500},
      {"see www.x.pl", 1, 0, 800},
      // A lone subtitle with the next one far away is held longer, at most gap - 400 ms and
      // 8 s; a near next one or another subtitle waiting leaves the time alone.
      {Chars(40), 1, 10000, 4800},
      {Chars(40), 1, 4000, 3600},
      {Chars(40), 1, 2900, 2400},
      {Chars(40), 2, 10000, 1800},
      {Chars(100), 1, 60000, 8000},
      {Chars(2), 1, 1500, 1100},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ReadingTime(c.text, c.waiting, c.gap, s), c.expected)
        << c.text.size() << " chars, " << c.waiting << " waiting, gap " << c.gap;

  s.IQTime = 2500;
  EXPECT_EQ(ReadingTime(Chars(40), 1, 0, s), 1500);
}

TEST(ReadingTime, FixedWhenIntelligentSubtitlesAreOff) {
  TSubtitleSettings s;
  s.IQNapisow = false;
  s.NapisyCzasTag = 7000;
  EXPECT_EQ(ReadingTime(Chars(2), 3, 100000, s), 7000);
}

// The lines of a subtitle after markup, each with its font.
struct Marked {
  QString text;
  TColor color;
  runtime::TFontStyles style;
  QString font;
};

std::vector<Marked> MarkUp(const char* subtitle, runtime::TFontStyles configured = 0) {
  TSubtitleLines lines = SplitSubtitleLines(QString::fromUtf8(subtitle));
  const TMarkup m = ApplyMarkup(lines, {"Arial", runtime::clWhite, configured});
  std::vector<Marked> out;
  for (int i = 0; i < lines.Count; ++i)
    out.push_back({lines.Line[i], m.Font[i].Color, m.Font[i].Style, m.Font[i].Name});
  return out;
}

TEST(ApplyMarkup, TagsAreTakenOutAndEachLineGetsItsFont) {
  constexpr auto I = runtime::fsItalic, B = runtime::fsBold, U = runtime::fsUnderline;
  constexpr TColor W = runtime::clWhite, R = runtime::clRed;
  struct Case {
    const char* subtitle;
    std::vector<Marked> lines;
  } cases[] = {
      {"Plain", {{"Plain", W, 0, "Arial"}}},
      {"{C:$0000FF}Red text", {{"Red text", R, 0, "Arial"}}},
      {"{c:$ff0000}Blue", {{"Blue", runtime::clBlue, 0, "Arial"}}},
      {"<font color=\"#FF0000\">Red</font>", {{"Red", R, 0, "Arial"}}},
      {"<FONT COLOR=\"#00ff00\">Green", {{"Green", runtime::clLime, 0, "Arial"}}},
      {"<font color=red>Red</font>", {{"Red", R, 0, "Arial"}}},
      // Text after a closing font tag stays, in the colour before the tag.
      {"<font color=\"#FF0000\">Red words</font> too", {{"Red words too", R, 0, "Arial"}}},
      {"Words</font> more words", {{"Words more words", W, 0, "Arial"}}},
      {"/Hello", {{"Hello", W, I, "Arial"}}},
      {"<i>Tilted</i>", {{"Tilted", W, I, "Arial"}}},
      {"<I>Upper</I>", {{"Upper", W, I, "Arial"}}},
      // An italic tag late in the line is a tag, not a slash.
      {"Long words <i>here</i>", {{"Long words here", W, 0, "Arial"}}},
      {"{y:i}Tilted", {{"Tilted", W, I, "Arial"}}},
      {"{Y I}Tilted", {{"Tilted", W, I, "Arial"}}},
      {"{y:b}Bold", {{"Bold", W, B, "Arial"}}},
      {"<b>Bold</b>", {{"Bold", W, B, "Arial"}}},
      {"<u>Under</u>", {{"Under", W, U, "Arial"}}},
      {"{y:u}Under", {{"Under", W, U, "Arial"}}},
      {"{y:i,b}Both", {{"Both", W, I | B, "Arial"}}},
      {"{f:Courier New}Mono", {{"Mono", W, 0, "Courier New"}}},
      {"{F:Times}{C:$00FFFF}{Y:B}All", {{"All", runtime::clYellow, B, "Times"}}},
      // A style of one line stays on it; a tag in capitals and an open HTML tag go on.
      {"{y:b}Gruby|druga", {{"Gruby", W, B, "Arial"}, {"druga", W, 0, "Arial"}}},
      {"/Kursywa|prosto", {{"Kursywa", W, I, "Arial"}, {"prosto", W, 0, "Arial"}}},
      {"{Y:i}Obie|linie", {{"Obie", W, I, "Arial"}, {"linie", W, I, "Arial"}}},
      {"<i>Open|still</i>|plain",
       {{"Open", W, I, "Arial"}, {"still", W, I, "Arial"}, {"plain", W, 0, "Arial"}}},
      // SubStation overrides, all of them, until reset; the position tag.
      {"{\\i1}Hi{\\i0} there", {{"Hi there", W, 0, "Arial"}}},
      {"{\\i1}Tilted\\Nalso{\\i0}", {{"Tilted", W, I, "Arial"}, {"also", W, I, "Arial"}}},
      {"{\\b1}{\\c&H0000FF&}Bold red", {{"Bold red", R, B, "Arial"}}},
      {"{\\an8}Top", {{"Top", W, 0, "Arial"}}},
      {"{\\pos(10,20)}Placed", {{"Placed", W, 0, "Arial"}}},
      // WebVTT voices, classes and times.
      {"<v Anna>Hej <c.loud>ty</c><00:00:01.500>!", {{"Hej ty!", W, 0, "Arial"}}},
      // Things that are not tags stay.
      {"{C:$12345}x", {{"{C:$12345}x", W, 0, "Arial"}}},
      {"1 < 2 > 0", {{"1 < 2 > 0", W, 0, "Arial"}}},
      {"no marker here / late", {{"no marker here / late", W, 0, "Arial"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.subtitle);
    const std::vector<Marked> got = MarkUp(c.subtitle);
    ASSERT_EQ(got.size(), c.lines.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].text, c.lines[i].text) << "line " << i;
      EXPECT_EQ(got[i].color, c.lines[i].color) << "line " << i;
      EXPECT_EQ(got[i].style, c.lines[i].style) << "line " << i;
      EXPECT_EQ(got[i].font, c.lines[i].font) << "line " << i;
    }
  }
}

TEST(ApplyMarkup, LinesWithoutTagsTakeTheConfiguredStyleAndTopPlacementIsKept) {
  const std::vector<Marked> got = MarkUp("one|two", runtime::fsUnderline);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].style, runtime::fsUnderline);
  EXPECT_EQ(got[1].style, runtime::fsUnderline);
  TSubtitleLines lines = SplitSubtitleLines("{\\an8}Top|line");
  EXPECT_TRUE(ApplyMarkup(lines, {}).Top);
  TSubtitleLines bottom = SplitSubtitleLines("{\\an2}Bottom");
  EXPECT_FALSE(ApplyMarkup(bottom, {}).Top);
  EXPECT_EQ(VisibleText("<i>Ala</i>|{y:b}ma {\\i1}kota"), "Ala|ma kota");
}

TEST(SplitSubtitleLines, Separators) {
  struct Case {
    const char* text;
    int count;
    const char* l1;
    const char* l2;
    const char* l3;
  } cases[] = {
      {"one", 1, "one", "", ""},
      {"one|two", 2, "one", "two", ""},
      {"one|two|three", 3, "one", "two", "three"},
      {"one|two|three|four", 3, "one", "two", "three|four"},
      {"one\\Ntwo", 2, "one", "two", ""},
      {"one\\Ntwo\\Nthree\\Nfour", 3, "one", "two", "three\\Nfour"},
      {"one|two\\Nthree", 3, "one", "two", "three"},
      {"|", 2, "", "", ""},
  };
  for (const Case& c : cases) {
    const TSubtitleLines l = SplitSubtitleLines(c.text);
    EXPECT_EQ(l.Count, c.count) << c.text;
    EXPECT_EQ(l.Line[0], c.l1) << c.text;
    EXPECT_EQ(l.Line[1], c.l2) << c.text;
    EXPECT_EQ(l.Line[2], c.l3) << c.text;
  }
}

TEST(SplitPosition, Rules) {
  struct Case {
    const char* line;
    const char* first;  // empty: cannot be split
  } cases[] = {
      {"Ona powiedziała... że pójdzie jutro", "Ona powiedziała..."},
      {"Wczoraj wieczorem, kiedy padało, poszedłem", "Wczoraj wieczorem,"},
      {"Byłem tam wczoraj. Dzisiaj już nie pójdę", "Byłem tam wczoraj."},
      // Dots, commas and stops in the first 9 or the last 6 characters do not count.
      {"No, to ja idę do domu, ok teraz już", "No, to ja idę do domu,"},
      {"Tak, tak idę do domu za chwilkę", "Tak, tak idę "},
      // No dots or commas: after the first blank from a third on, else at a third.
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "aaaaaaaaaa"},
      {"aaaaaaaaaaaa{y:i}aaaaaaaaaaaaaaaaaa", ""},
      {"ab", ""},
  };
  for (const Case& c : cases) {
    const QString s = QString::fromUtf8(c.line);
    const int p = SplitPosition(s);
    if (*c.first == 0) {
      EXPECT_EQ(p, 0) << c.line;
    } else {
      EXPECT_EQ(s.left(p), QString::fromUtf8(c.first)) << c.line;
    }
  }
}

// Every character 10 pixels wide at size 20; each point less takes 0.5 pixel per character.
struct FakeMeasure {
  int size = 20;
  int min_size = 6;
  TFitMeasure Get() {
    return {[this](const QString& s) { return int(s.size()) * size / 2; },
            [this] {
              if (size <= min_size) return false;
              --size;
              return true;
            }};
  }
};

TEST(FitToWidth, SplitsTheWiderLine) {
  FakeMeasure m;
  TSubtitleLines l =
      SplitSubtitleLines("Krótka|To jest bardzo długa druga linia, której nic nie mieści");
  const int w = FitToWidth(l, 300, true, false, m.Get());
  EXPECT_EQ(l.Count, 3);
  EXPECT_EQ(l.Line[0], "Krótka");
  EXPECT_EQ(l.Line[1], QString::fromUtf8("To jest bardzo długa druga linia,"));
  EXPECT_EQ(l.Line[2], QString::fromUtf8(" której nic nie mieści"));
  EXPECT_EQ(w, 33 * 10 + kTextWidthMargin);
}

TEST(FitToWidth, SplitsTheFirstLineTwiceAndNeverPastThree) {
  FakeMeasure m;
  TSubtitleLines l = SplitSubtitleLines(QString(90, u'x'));
  FitToWidth(l, 200, true, false, m.Get());
  EXPECT_EQ(l.Count, 3);
  EXPECT_EQ(l.Line[0] + l.Line[1] + l.Line[2], QString(90, u'x'));
  EXPECT_EQ(l.Line[0].size(), 30);  // split at a third

  TSubtitleLines three = SplitSubtitleLines(QString(90, u'x') + "|b|c");
  FitToWidth(three, 200, true, false, m.Get());
  EXPECT_EQ(three.Count, 3);
  EXPECT_EQ(three.Line[0], QString(90, u'x'));
}

TEST(FitToWidth, ReducesTheFontDownToTheLowerBound) {
  FakeMeasure m;
  TSubtitleLines l = SplitSubtitleLines("a fairly long line");  // 18 chars: 180 px at 20
  EXPECT_EQ(FitToWidth(l, 150, false, true, m.Get()), 16 * 18 / 2 + kTextWidthMargin);
  EXPECT_EQ(m.size, 16);

  FakeMeasure never;
  TSubtitleLines huge = SplitSubtitleLines(QString(5000, u'w'));
  FitToWidth(huge, 100, false, true, never.Get());
  EXPECT_EQ(never.size, 6);

  FakeMeasure off;
  TSubtitleLines same = SplitSubtitleLines("a fairly long line");
  EXPECT_EQ(FitToWidth(same, 150, false, false, off.Get()), 180 + kTextWidthMargin);
  EXPECT_EQ(off.size, 20);
}

TEST(BoundedSubtitleText, CutsBetweenWholeCharacters) {
  const QString head(kMaxSubtitleText - 1, u'a');
  // A letter with its combining accent, an emoji (two code units), a flag (two emoji).
  for (const QString& tail : {QString::fromUtf8("e\u0301x"), QString::fromUtf8("\U0001F600x"),
                              QString::fromUtf8("\U0001F1F5\U0001F1F1x")}) {
    const QString cut = BoundedSubtitleText(head + tail);
    EXPECT_EQ(cut, head) << tail.toStdString();
  }
  EXPECT_EQ(BoundedSubtitleText(head + "bc"), head + "b");
  EXPECT_EQ(BoundedSubtitleText("short"), "short");
}

TEST(MaxTextWidth, UsesTruncOfFWidthPlusOne) {
  EXPECT_EQ(MaxTextWidth(720, 95), 691);  // 96 %
  EXPECT_EQ(MaxTextWidth(720, 95.9), 691);
  EXPECT_EQ(MaxTextWidth(1000, 50), 510);
}

}  // namespace
}  // namespace trelvix::subtitles
