// Finding videos in folders: which names are taken, in which order, how deep, and what a folder
// that cannot be read gives.
#include "profile/input_scan.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "support/temp_dir.h"

namespace trelvix::profile {
namespace {

namespace fs = std::filesystem;

TEST(InputNames, VideosSoundAndOwnOutputsAreToldByName) {
  const struct {
    const char* name;
    bool video;
    bool own;
    // The default is false, so only the sound cases set this flag.
    bool audio = false;
  } cases[] = {
      {"film.mkv", true, false},
      {"dir.avi/Film.MKV", true, false},
      {"clip.Mp4", true, false},
      {"song.mp3", false, false, true},
      {"Song.FLAC", false, false, true},
      {"notes.srt", false, false},
      {"noext", false, false},
      {"film_(Trelvix)_iphone.mp4", true, true},
      {"/a/film_(Trelvix_12)_iphone.mp4", true, true},
      {"film_(Trelvix)_iphone.mp4.mkv", true, false},
      {"film_(Trelvix_x)_iphone.mp4", true, false},
      {"film_(Trelvix)_ipad.mp4", true, false},
      {"film(Trelvix)_iphone.mp4", true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsVideoFileName(c.name), c.video) << c.name;
    EXPECT_EQ(IsOwnOutputName(c.name), c.own) << c.name;
    EXPECT_EQ(IsAudioFileName(c.name), c.audio) << c.name;
  }
}

// Runs of digits compare by value, so ep2 < ep10 < ep100, and equal values still get one fixed
// order (Ep2 before ep02). A name that is a prefix of another comes first, as ep9 before ep9b, and
// case is ignored, so A.mkv comes before b.mkv.
TEST(InputNames, NameOrderReadsNumbersByValueAndIgnoresCase) {
  std::vector<std::string> names{"ep10.mkv", "Ep2.mkv",  "ep1.mkv", "b.mkv",    "A.mkv",
                                 "ep02.mkv", "ep9b.mkv", "ep9.mkv", "ep100.mkv"};
  std::sort(names.begin(), names.end(), NameOrderLess);
  const std::vector<std::string> expected{"A.mkv",   "b.mkv",    "ep1.mkv",  "Ep2.mkv",  "ep02.mkv",
                                          "ep9.mkv", "ep9b.mkv", "ep10.mkv", "ep100.mkv"};
  EXPECT_EQ(names, expected);
  // A strict order: no name before itself, and one of two different names first.
  for (const auto& a : names) {
    EXPECT_FALSE(NameOrderLess(a, a)) << a;
    for (const auto& b : names)
      if (a != b) {
        EXPECT_NE(NameOrderLess(a, b), NameOrderLess(b, a)) << a << " " << b;
      }
  }
}

class FolderScan : public ::testing::Test {
 protected:
  // Parent folders are created first, so a nested path such as a/b/y.mkv takes one call.
  void Touch(const std::string& relative) {
    const fs::path p = dir_.path() / relative;
    fs::create_directories(p.parent_path());
    test::WriteFile(p.string(), "x");
  }
  // Each found video is written as its path relative to the scanned folder, a bar, then its
  // RelativeDir, which is empty at the top level.
  std::vector<std::string> Found(const TFolderScan& scan) const {
    std::vector<std::string> out;
    for (const auto& v : scan.Videos)
      out.push_back(fs::relative(v.File, dir_.path()).string() + "|" + v.RelativeDir);
    return out;
  }
  test::TempDir dir_;
};

// The flat scan takes only top-level videos, in name order, and leaves out dot names, own outputs
// and sound files. The deep scan adds sub-folders after the folder's own files, also in name order
// (a before Z). It skips the dot folder .secret and finds nothing, and no error, in the empty
// folder.
TEST_F(FolderScan, TakesVideosInNameOrderFilesBeforeSubFolders) {
  for (const char* f : {"ep10.mkv", "ep2.avi", "ep1.mp4", "song.mp3", ".hidden.mkv",
                        ".ep1_(Trelvix)_iphone.mp4.part", "ep1_(Trelvix)_iphone.mp4", "a/x.mov",
                        "a/b/y.mkv", "a/b/audio.mkv", "Z/z.ts", ".secret/s.mkv"})
    Touch(f);
  fs::create_directory(dir_.path() / "empty");
  // The probe's verdict: "audio.mkv" holds no picture.
  const auto is_video = [](const std::string& f) { return !f.ends_with("audio.mkv"); };
  const TFolderScan flat = ScanFolder(dir_.path().string(), false, is_video);
  EXPECT_TRUE(flat.Errors.empty());
  EXPECT_EQ(Found(flat), (std::vector<std::string>{"ep1.mp4|", "ep2.avi|", "ep10.mkv|"}));
  const TFolderScan deep = ScanFolder(dir_.path().string(), true, is_video);
  EXPECT_TRUE(deep.Errors.empty());
  EXPECT_EQ(Found(deep), (std::vector<std::string>{"ep1.mp4|", "ep2.avi|", "ep10.mkv|", "a/x.mov|a",
                                                   "a/b/y.mkv|a/b", "Z/z.ts|Z"}));
}

TEST_F(FolderScan, AFolderThatCannotBeReadIsReportedAndTheRestScanned) {
  Touch("open/a.mkv");
  Touch("closed/b.mkv");
  // A missing path and a plain file each give one error and no videos.
  for (const char* not_a_folder : {"nothing", "open/a.mkv"}) {
    const TFolderScan scan = ScanFolder((dir_.path() / not_a_folder).string(), false,
                                        [](const std::string&) { return true; });
    EXPECT_TRUE(scan.Videos.empty()) << not_a_folder;
    EXPECT_EQ(scan.Errors.size(), 1u) << not_a_folder;
  }
  const fs::path closed = dir_.path() / "closed";
  ::chmod(closed.c_str(), 0);
  // Read access can outlast mode 0, as it does for a superuser, and then this case cannot be set
  // up.
  if (::access(closed.c_str(), R_OK) == 0) {
    ::chmod(closed.c_str(), 0755);
    GTEST_SKIP() << "cannot make a folder unreadable here";
  }
  const TFolderScan scan =
      ScanFolder(dir_.path().string(), true, [](const std::string&) { return true; });
  ::chmod(closed.c_str(), 0755);
  EXPECT_EQ(Found(scan), (std::vector<std::string>{"open/a.mkv|open"}));
  // Exactly one error is reported, and it names the unreadable folder, while its sibling was still
  // scanned.
  ASSERT_EQ(scan.Errors.size(), 1u);
  EXPECT_NE(scan.Errors[0].find(closed.string()), std::string::npos) << scan.Errors[0];
}

}  // namespace
}  // namespace trelvix::profile
