/*
 * Checks how OutputFileName builds a converted file's path. The source name loses the part after
 * its last dot, unless that dot leads the name or sits in the folder, and then gains "_(Trelvix)"
 * and the given suffix. When that path is taken, the tag counts up as "_(Trelvix_1)",
 * "_(Trelvix_2)" and so on. Taken paths come from a passed predicate or, by default, from the real
 * folder. Over-long names are cut to fit.
 */
#include <gtest/gtest.h>

#include <QString>
#include <filesystem>
#include <fstream>
#include <set>

#include "profile/output_naming.h"
#include "support/temp_dir.h"

namespace trelvix::profile {
namespace {

TEST(OutputFileName, Cases) {
  const struct {
    const char* input;
    std::set<std::string> taken;
    const char* expected;
  } cases[] = {
      {"/films/Holiday.avi", {}, "/films/Holiday_(Trelvix)_iphone.mp4"},
      {"/films/Holiday.avi",
       {"/films/Holiday_(Trelvix)_iphone.mp4", "/films/Holiday_(Trelvix_1)_iphone.mp4"},
       "/films/Holiday_(Trelvix_2)_iphone.mp4"},
      {"/films/a.b.mkv", {}, "/films/a.b_(Trelvix)_iphone.mp4"},
      {"/films/noext", {}, "/films/noext_(Trelvix)_iphone.mp4"},
      {"/fil.ms/noext", {}, "/fil.ms/noext_(Trelvix)_iphone.mp4"},
      {"/films/.hidden", {}, "/films/.hidden_(Trelvix)_iphone.mp4"},
  };
  for (const auto& c : cases) {
    // The case's taken set answers whether a path exists, so the numbering is checked without
    // touching the disk.
    const auto exists = [&](const std::string& n) { return c.taken.count(n) > 0; };
    EXPECT_EQ(OutputFileName(c.input, "_iphone.mp4", exists), c.expected) << c.input;
  }
}

TEST(OutputFileName, ChecksTheRealFolderByDefault) {
  test::TempDir tmp;
  test::WriteFile(tmp.File("Holiday_(Trelvix)_iphone.mp4"), "x");
  EXPECT_EQ(OutputFileName(tmp.File("Holiday.avi"), "_iphone.mp4"),
            tmp.File("Holiday_(Trelvix_1)_iphone.mp4"));
}

// A film named near the 255-byte limit still gets an output (and work) name that can be created,
// cut at a character boundary; shorter names are left whole.
TEST(OutputFileName, ANameNearTheLimitIsCutToFit) {
  test::TempDir tmp;
  const std::string polish = "\xC5\x82";  // "ł", two bytes
  struct Case {
    std::string stem;
    bool cut;
  };
  // The suffix "_(Trelvix)_iphone.mp4" is 21 bytes. So 240 + 21 = 261 and 1 + 240 + 21 = 262 both
  // pass 255 and must be cut, while 200 + 21 = 221 bytes stays whole.
  const Case cases[] = {
      {std::string(240, 'a'), true},
      {std::string(1, 'a') +
           [&] {
             std::string s;
             for (int i = 0; i < 120; ++i) s += polish;
             return s;
           }(),
       true},
      {std::string(200, 'b'), false},
  };
  for (const Case& c : cases) {
    const std::string input = tmp.File(c.stem + ".mkv");
    const std::string out = OutputFileName(input, "_iphone.mp4");
    const std::string name = std::filesystem::path(out).filename().string();
    EXPECT_LE(name.size(), kMaxOutputNameBytes);
    EXPECT_EQ(name.find(c.stem) == 0, !c.cut);
    EXPECT_TRUE(name.ends_with("_(Trelvix)_iphone.mp4"));
    // A cut between the two bytes of "ł" is not valid UTF-8 and would not survive the round trip
    // through QString unchanged.
    EXPECT_TRUE(QString::fromUtf8(name.c_str()).toUtf8().toStdString() == name)
        << "cut inside a character";
    // The hidden work name beside it can be created.
    const std::string work =
        (std::filesystem::path(out).parent_path() / ("." + name + ".part")).string();
    EXPECT_TRUE(std::ofstream(work).good()) << work;
  }
}

}  // namespace
}  // namespace trelvix::profile
