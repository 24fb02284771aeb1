// The progress and preview display of the main window: the percentage and the remaining time,
// the bar (its pixels read back), the statistics timer, the seek bar, the player's position and
// the preview frames. Qt's offscreen platform, the English (United States) locale unless a case
// says otherwise.
#include <QLabel>
#include <QRegularExpression>
#include <thread>

#include "app/image_control.h"
#include "app/progress_image.h"
#include "runtime/bitmap.h"
#include "window_harness.h"

namespace trelvix::app::testing {
namespace {

// Opaque colours that are unlikely to occur in the bar's own painting, so BarPixels can tell each
// pixel's pattern by exact comparison.
constexpr QRgb kDone = 0xFFFF0000, kTodo = 0xFF0000FF;
// Durations are in microseconds: 65 * kSecond is shown as 0:01:05.
constexpr int64_t kSecond = 1000000;

class ProgressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The locale is set before the window is built, so the texts it formats come out in English.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    w_ = std::make_unique<WindowPair>();
    // Plain colours, so that every bar pixel tells which pattern painted it.
    QImage done(33, 33, QImage::Format_ARGB32), todo(33, 33, QImage::Format_ARGB32);
    done.fill(kDone);
    todo.fill(kTodo);
    m().ImageProgress->SetPatterns(done, todo);
  }
  void TearDown() override {
    // The window is destroyed before the locale is reset, so nothing it owns formats text with the
    // C locale.
    w_.reset();
    QLocale::setDefault(QLocale::c());
  }
  TfrmMain& m() { return w_->main(); }
  void Progress(int64_t current, int64_t total) {
    encoder::TProgressInfo info;
    info.CurrentDuration = current;
    info.TotalDuration = total;
    // Passes a report that carries only the two durations, with a null sender, straight to the
    // window's encoder progress handler.
    m().ZentrovProgress(nullptr, &info);
  }
  // The pattern of every bar pixel of row 6 as a string: 'T' done, 'N' to do, '.' other.
  std::string BarPixels() {
    const QImage& bar = m().ImageProgress->Picture();
    std::string s;
    for (int x = 0; x < bar.width(); ++x) {
      const QRgb p = bar.pixel(x, 6);
      s += p == kDone ? 'T' : p == kTodo ? 'N' : '.';
    }
    return s;
  }
  // Builds the expected row 6 from a count of done pixels, one optional boundary column (0 means
  // none) and a count of to-do pixels. Every case uses 202 pixels in all.
  static std::string Bar(int done, char column, int todo) {
    return std::string(size_t(done), 'T') + (column ? std::string(1, column) : "") +
           std::string(size_t(todo), 'N');
  }
  std::unique_ptr<WindowPair> w_;
};

// Each case first paints the bar at column `before`, then sends one report. For example, 500000 of
// 1000000 gives 50%, and half of 202 is 101 done columns. Column 101 keeps whatever colour the
// earlier paint left there: 'N' after painting at 0, 'T' after painting at 202.
TEST_F(ProgressTest, ProgressReportsAsATable) {
  struct Case {
    const char* name;
    int before;  // the bar painted at this column first
    int64_t current, total;
    const char* text;
    std::string bar;  // row 6 of the bar after the report
    bool repainted;
  };
  const Case cases[] = {
      {"0 of 1000000 keeps column 0", 0, 0, 1000000, "Progress: 0% ", Bar(0, '.', 201), false},
      {"half way", 0, 500000, 1000000, "Progress: 50% ", Bar(101, 'N', 100), true},
      {"the column keeps what it had", 202, 500000, 1000000, "Progress: 50% ", Bar(101, 'T', 100),
       true},
      {"the same column repaints nothing", 101, 500001, 1000000, "Progress: 50% ",
       Bar(101, 'T', 100), false},
      {"the end", 0, 1000000, 1000000, "Progress: 100% ", Bar(202, 0, 0), true},
      {"an unknown total shows the time converted", 50, 65 * kSecond, -1, "Progress: 0:01:05",
       Bar(0, 0, 202), true},
      {"a total of 0 divides nothing", 50, 65 * kSecond, 0, "Progress: 0:01:05", Bar(0, 0, 202),
       true},
      {"a 64-bit position", 0, 3 * 3600 * kSecond, 4 * 3600 * kSecond, "Progress: 75% ",
       Bar(151, 'N', 50), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m().ProgressBar(c.before);
    // The paint count is sampled before the report, so the check after it tells whether this
    // report alone caused a repaint.
    const int paints = m().ImageProgress->PaintCount();
    Progress(c.current, c.total);
    EXPECT_EQ(m().LProgress->text().toStdString(), c.text);
    EXPECT_EQ(BarPixels(), c.bar);
    EXPECT_EQ(m().ImageProgress->PaintCount() > paints, c.repainted);
  }
}

TEST_F(ProgressTest, TheBarPainter) {
  struct Case {
    int column;
    std::string bar;
  };
  // Starting from a full bar shows that column 1 and column 0 keep the done colour at the
  // boundary. Negative columns clear the bar and 300 fills it, while Tag records the column
  // exactly as it was passed.
  m().ProgressBar(202);
  for (const Case& c :
       {Case{1, Bar(1, 'T', 200)}, Case{-1, Bar(0, 0, 202)}, Case{-7, Bar(0, 0, 202)},
        Case{300, Bar(202, 0, 0)}, Case{0, Bar(0, 'T', 201)}}) {
    SCOPED_TRACE(c.column);
    m().ProgressBar(c.column);
    EXPECT_EQ(BarPixels(), c.bar);
    EXPECT_EQ(m().ImageProgress->Tag(), c.column);
  }
}

TEST_F(ProgressTest, ConstantPositionGivesTheUnknownRemainingTime) {
  Progress(5 * kSecond, 100 * kSecond);
  // Two timer ticks that see the same position give no speed to estimate from, so the remaining
  // time is shown as dashes.
  m().TimerStatTimer();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  m().TimerStatTimer();
  Progress(5 * kSecond, 100 * kSecond);
  EXPECT_EQ(m().LProgress->text(), "Progress: 5% (---:--:--)");
}

TEST_F(ProgressTest, TheFirstEstimateComesWithTheSecondTick) {
  for (const bool polish : {false, true}) {
    SCOPED_TRACE(polish ? "pl_PL" : "en_US");
    if (polish) QLocale::setDefault(QLocale(QLocale::Polish, QLocale::Poland));
    WindowPair w;
    TfrmMain& main = w.main();
    // The prefix is read from the window, so the check does not depend on how the word is
    // translated.
    const QString prefix = main.ProgressPrefix();
    encoder::TProgressInfo info;
    info.TotalDuration = 100 * kSecond;
    info.CurrentDuration = 10 * kSecond;
    main.ZentrovProgress(nullptr, &info);
    main.TimerStatTimer();
    main.ZentrovProgress(nullptr, &info);
    EXPECT_EQ(main.LProgress->text(), prefix + "10% ");  // one sample: no estimate yet
    std::this_thread::sleep_for(std::chrono::seconds(1));
    // 80 s of media are left at roughly ten times real time. The regex accepts 5 to 8 s so that
    // the sleep and the tick timing can vary.
    info.CurrentDuration = 20 * kSecond;  // 10 s of media in about 1 s: about 8 s left
    main.ZentrovProgress(nullptr, &info);
    main.TimerStatTimer();
    main.ZentrovProgress(nullptr, &info);
    const QRegularExpression expected(polish ? R"(^Postęp: 20% \(-00:0[5-8]\)$)"
                                             : R"(^Progress: 20% \(-0:00:0[5-8]\)$)");
    EXPECT_TRUE(expected.match(main.LProgress->text()).hasMatch())
        << main.LProgress->text().toStdString();
  }
}

TEST_F(ProgressTest, PlayerPositionAsATable) {
  struct Case {
    const char* name;
    int64_t total, pts;
    const char* text;  // nullptr: unchanged
    int column;        // trunc(percent / 100 x 202), the percent truncated first
  };
  // Worked examples: 65/600 is 10.83%, truncated to 10, and 10/100 × 202 gives 20. 3795/7200
  // truncates to 52%, giving 105. 24/25 is 96%, giving 193. With no total, the column stays at the
  // 7 painted first.
  const Case cases[] = {
      {"played and whole", 600 * kSecond, 65 * kSecond, "0:01:05/0:10:00", 20},
      {"an hour", 2 * 3600 * kSecond, 3600 * kSecond + 3 * 60 * kSecond + 15 * kSecond,
       "1:03:15/2:00:00", 105},
      {"24 hours or more leaves the text", 25 * 3600 * kSecond, 24 * 3600 * kSecond, nullptr, 193},
      {"no total leaves everything", 0, 5 * kSecond, nullptr, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m().ProgressBar(7);
    const QString before = m().LProgress->text();
    int sw = 0, sh = 0;
    // sw and sh are passed by reference for the handler to write. The test only checks the
    // duration it stores.
    m().FFPlayerFileOpen(nullptr, c.total, 320, 240, sw, sh);
    EXPECT_EQ(m().TotalDuration(), c.total);
    m().FFPlayerPosition(nullptr, c.pts);
    EXPECT_EQ(m().LProgress->text(), c.text ? QString::fromLatin1(c.text) : before);
    EXPECT_EQ(m().ImageProgress->Tag(), c.column);
  }
}

// A ten-minute clip at one frame per second. The wait for the duration makes sure the player has
// opened the file before the bar is pressed.
TEST_F(ProgressTest, APressOnTheBarSeeksThePlayer) {
  test::TempDir dir;
  const std::string clip = dir.File("ten_minutes.mkv");
  fixtures::ClipSpec spec = fixtures::VideoOnly("mkv", "mpeg4");
  spec.width = 64;
  spec.height = 48;
  spec.fps = {1, 1};
  spec.seconds = 600;
  spec.gop = 10;
  fixtures::MakeClip(clip, spec);
  m().AddFile(QString::fromStdString(clip));
  ASSERT_TRUE(WaitFor([&] { return m().TotalDuration() >= 599 * kSecond; }));

  // x = 101 is half of the 202 columns, so the player should seek to about 0:05:00.
  QTest::mouseClick(m().ImageProgress, Qt::LeftButton, Qt::NoModifier, QPoint(101, 6));
  ASSERT_TRUE(WaitFor([&] { return m().LProgress->text().startsWith("0:05:0"); }, 10000))
      << m().LProgress->text().toStdString();
  EXPECT_GE(m().ImageProgress->Tag(), 101);

  // A cancelled dialog keeps the film loaded: the bar still seeks, with any button.
  OnNextModal([](QWidget* modal) { static_cast<QDialog*>(modal)->reject(); });
  Click(m().btnAdd);
  ASSERT_TRUE(m().btnStartConvert->isEnabled());
  // Pressing with the right button seeks as well. x = 10 lands in the first minute.
  QTest::mouseClick(m().ImageProgress, Qt::RightButton, Qt::NoModifier, QPoint(10, 6));
  EXPECT_TRUE(WaitFor([&] { return m().LProgress->text().startsWith("0:00:"); }, 10000))
      << m().LProgress->text().toStdString();
}

TEST_F(ProgressTest, EverySecondPreviewBitmapIsShownStretched) {
  const QRgb colours[] = {0xFF102030, 0xFF405060, 0xFF708090, 0xFFA0B0C0};
  // Only the bitmaps at indices 1 and 3 replace the picture. A 0 entry means nothing has been
  // shown yet, and index 2 still shows index 1's colour.
  const QRgb shown_after[] = {0, 0xFF405060, 0xFF405060, 0xFFA0B0C0};
  for (int i = 0; i < 4; ++i) {
    runtime::TBitmap bitmap(480, 320);
    QImage image(480, 320, QImage::Format_RGB32);
    image.fill(colours[i]);
    bitmap.AssignImage(image);
    m().ZentrovPreviewBitmap(nullptr, {0, &bitmap, i, i * 40000});
    const QImage& picture = m().Image1->Picture();
    if (shown_after[i] == 0) {
      EXPECT_TRUE(picture.isNull()) << i;
      continue;
    }
    ASSERT_FALSE(picture.isNull()) << i;
    // Whatever the bitmap's size, the shown picture is stretched to the 223 × 128 preview area.
    EXPECT_EQ(picture.deviceIndependentSize().toSize(), QSize(223, 128));
    EXPECT_EQ(picture.pixel(picture.width() / 2, picture.height() / 2), shown_after[i]) << i;
  }
}

}  // namespace
}  // namespace trelvix::app::testing
