// Watching a folder, on a clock of the test's own: when a file counts as complete, what is never
// reported, and that a file is reported again only when it changes.
#include "cli/folder_watch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "support/temp_dir.h"

namespace trelvix::cli {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Files = std::vector<std::string>;

class FolderWatch : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(watch_.Start(dir_.path().string(), true, error)) << error;
  }
  // The events so far, taken at `at` (a moment of the test's own clock).
  Files At(std::chrono::milliseconds at) {
    watch_.ReadEvents(t0_ + at);
    return watch_.TakeComplete(t0_ + at);
  }
  std::string F(const std::string& name) const { return dir_.File(name); }

  test::TempDir dir_;
  TFolderWatch watch_{2s, 1h};  // no rescans: every file here comes with events
  const TFolderWatch::TClock::time_point t0_ = TFolderWatch::TClock::now();
};

TEST_F(FolderWatch, AClosedFileIsCompleteWhenItsSizeHasSettled) {
  test::WriteFile(F("a.mkv"), "1234");
  EXPECT_EQ(At(0s), Files{});
  EXPECT_EQ(At(1900ms), Files{});
  EXPECT_EQ(At(2s), Files{F("a.mkv")});
  EXPECT_EQ(At(10s), Files{});            // once
  test::WriteFile(F("a.mkv"), "123456");  // changed: again
  EXPECT_EQ(At(11s), Files{});
  EXPECT_EQ(At(13s), Files{F("a.mkv")});
}

TEST_F(FolderWatch, AFileStillOpenForWritingWaitsForItsWriter) {
  std::FILE* f = std::fopen(F("slow.mp4").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("part", f);
  std::fflush(f);
  EXPECT_EQ(At(0s), Files{});
  EXPECT_EQ(At(30s), Files{});  // settled, but not closed
  std::fclose(f);
  EXPECT_EQ(At(31s), Files{});
  EXPECT_EQ(At(33s), Files{F("slow.mp4")});
}

TEST_F(FolderWatch, OutputsHiddenAndTemporaryFilesAndSoundAreNeverReported) {
  for (const char* name : {"a_(Trelvix)_iphone.mp4", ".a_(Trelvix)_iphone.mp4.part", "b.mkv.part",
                           "c.mkv.crdownload", ".hidden.mkv", "song.mp3", "notes.srt"})
    test::WriteFile(F(name), "x");
  fs::create_directory(F("sub"));
  test::WriteFile(F("sub/new.avi"), "x");  // a folder made later is watched too
  test::WriteFile(F("moved.tmp"), "x");
  fs::rename(F("moved.tmp"), F("moved.mov"));  // a download renamed when done
  EXPECT_EQ(At(0s), Files{});
  EXPECT_EQ(At(5s), (Files{F("moved.mov"), F("sub/new.avi")}));
}

TEST_F(FolderWatch, AKnownFileIsReportedOnlyWhenItChanges) {
  test::WriteFile(F("there.mkv"), "x");
  watch_.Known(F("there.mkv"));
  EXPECT_EQ(At(5s), Files{});
  test::WriteFile(F("there.mkv"), "xy");
  EXPECT_EQ(At(6s), Files{});
  EXPECT_EQ(At(8s), Files{F("there.mkv")});
}

}  // namespace
}  // namespace trelvix::cli
