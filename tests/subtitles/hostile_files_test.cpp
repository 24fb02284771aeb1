// Hostile subtitle files: each loads with the rows expected, counted, every text within the
// bound, and 20 s of a 480x320 film at 25 frames per second go through the burn-in with that
// timetable, drawing no more than the bounded text. The work is checked, not the time.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "hostile_files.h"
#include "runtime/application.h"
#include "runtime/bitmap.h"
#include "subtitles/subtitle_hook.h"
#include "subtitles/subtitle_loader.h"
#include "support/temp_dir.h"

namespace trelvix::subtitles::test {
namespace {

// The suite needs the GUI application once before any bitmap is drawn.
class HostileSubtitleFiles : public ::testing::TestWithParam<HostileFile> {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(runtime::EnsureGuiApplication()); }
};

TEST_P(HostileSubtitleFiles, LoadTheRowsExpectedAndBurnInBoundedText) {
  const HostileFile& h = GetParam();
  trelvix::test::TempDir dir;
  const std::string path = dir.File(h.file);
  // The contents are generated only here, then written to a temporary file whose extension follows
  // the entry.
  trelvix::test::WriteFile(path, h.make());
  TSubtitleTimetable t;
  // A prior row lets the outcomes be told apart. A refusal leaves "previous" untouched, loading
  // nothing leaves only the banner, and loading rows puts the banner first.
  t.Append("5", "previous");
  const TLoadTXTResult r = LoadTXTFile(QString::fromStdString(path), h.fps, t);
  switch (h.outcome) {
    case HostileOutcome::kRefused:
      EXPECT_TRUE(r.Rejected);
      EXPECT_FALSE(r.Loaded);
      EXPECT_FALSE(r.Error.isEmpty());
      ASSERT_EQ(t.Count(), 1);
      EXPECT_EQ(t.Row(0).Text, "previous");
      return;
    case HostileOutcome::kNothing:
      EXPECT_FALSE(r.Loaded);
      EXPECT_FALSE(r.Rejected);
      ASSERT_EQ(t.Count(), 1);
      EXPECT_EQ(t.Row(0).Text, BannerText());
      return;
    case HostileOutcome::kRows:
      break;
  }
  EXPECT_TRUE(r.Loaded);
  EXPECT_FALSE(r.Rejected);
  // The expected count excludes the banner, hence the +1.
  ASSERT_EQ(t.Count(), h.rows + 1) << "rows after the banner";
  EXPECT_EQ(t.Row(0).Text, BannerText());
  // Entries without an expected key, or with no rows, skip this check.
  if (*h.first_key && h.rows > 0) {
    EXPECT_EQ(t.Row(1).Key, h.first_key);
  }
  if (*h.last_key && h.rows > 0) {
    // With the banner at row 0, the last loaded row is at index h.rows.
    EXPECT_EQ(t.Row(h.rows).Key, h.last_key);
  }
  int longest = 0;
  // The banner is checked against the bound along with every loaded row.
  for (const TTimetableRow& row : t.Rows()) longest = std::max(longest, int(row.Text.size()));
  EXPECT_LE(longest, kMaxSubtitleText);

  TSubtitleHook hook;
  hook.StartConversion(t, TSubtitleSettings{}, 25.0);
  hook.SetSubtitlesOn(true);
  runtime::TBitmap frame(480, 320, runtime::TPixelFormat::pf24bit);
  int drawn = 0, longest_drawn = 0;
  // 500 frames make 20 s. Frame n gets time n × 40000, i.e. 40 ms in microseconds.
  for (int n = 0; n < 20 * 25; ++n) {
    bool stop = false;
    // Frames the hook did not draw on add nothing. The stop flag is not checked here.
    if (!hook.Process(frame, int64_t(n) * 40000, n, stop)) continue;
    ++drawn;
    longest_drawn = std::max(longest_drawn, int(hook.CurrentText().size()));
  }
  EXPECT_GT(drawn, 0) << "not even the banner was drawn";
  EXPECT_LE(longest_drawn, kMaxSubtitleText);
}

// The memory a process has held at its peak, and holds now, in bytes.
int64_t PeakMemory() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return int64_t(usage.ru_maxrss) * 1024;
}
// The second field of /proc/self/statm is resident pages, converted to bytes by the page size.
int64_t CurrentMemory() {
  std::ifstream statm("/proc/self/statm");
  int64_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * int64_t(sysconf(_SC_PAGESIZE));
}

// A Dialogue whose text is 60 MiB of commas must load cut to kMaxSubtitleText. The next Dialogue
// must still be read, with peak growth at most 3 × 60 = 180 MiB.
TEST(HostileSubtitleLine, ASixtyMegabyteLineOfCommasCostsLittleMoreThanTheFile) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers keep freed memory and shadow every allocation";
#endif
  trelvix::test::TempDir dir;
  const std::string path = dir.File("commas.ass");
  constexpr int64_t kSize = 60 * 1024 * 1024;
  {
    // Written in pieces, so that making the file costs no memory of its size.
    std::ofstream out(path, std::ios::binary);
    out << "[Script Info]\n[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, "
           "MarginV, Effect, Text\nDialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,Przecinki";
    const std::string piece(1 << 20, ',');
    // Sixty 1 MiB pieces make up kSize.
    for (int64_t written = 0; written < kSize; written += int64_t(piece.size())) out << piece;
    out << "\nDialogue: 0,0:00:03.00,0:00:04.00,Default,,0,0,0,,Po nich\n";
  }
  // Measured just before loading. Growth is the peak minus this resident size.
  const int64_t before = CurrentMemory();
  TSubtitleTimetable t;
  const TLoadTXTResult r = LoadTXTFile(QString::fromStdString(path), 25, t);
  const int64_t grown = PeakMemory() - before;
  EXPECT_TRUE(r.Loaded);
  // Banner plus the two Dialogue lines.
  ASSERT_EQ(t.Count(), 3);
  EXPECT_TRUE(t.Row(1).Text.startsWith("Przecinki,,,"));
  EXPECT_EQ(t.Row(1).Text.size(), kMaxSubtitleText);
  EXPECT_EQ(t.Row(2).Text, "Po nich");
  EXPECT_LE(grown, 3 * kSize) << "peak growth " << grown / (1024 * 1024) << " MiB";
  std::printf("loading a %lld MiB line of commas: peak memory growth %lld MiB\n",
              static_cast<long long>(kSize >> 20), static_cast<long long>(grown >> 20));
}

// Each instance is named after its entry's name field.
INSTANTIATE_TEST_SUITE_P(Files, HostileSubtitleFiles, ::testing::ValuesIn(HostileFiles()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace trelvix::subtitles::test
