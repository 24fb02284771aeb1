// Broken media through the headless converter, as users have it: damaged copies of good clips in
// five containers, files cut short, and a disk that fails while the file is read. Every run ends
// either with exit 0 and a file that decodes cleanly, or with a non-zero exit, a message, and no
// file left behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "fixtures/fixtures.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace trelvix {
namespace {

namespace fs = std::filesystem;

// Everything in `dir` but the input.
std::vector<std::string> LeftBeside(const fs::path& dir, const std::string& input) {
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename() != input && e.path().filename() != "stderr.txt")
      left.push_back(e.path().filename().string());
  return left;
}

struct Decoded {
  size_t frames = 0;
  double audio_s = 0;
};

// Reads back the streams the output holds; an error while decoding them fails the test.
Decoded DecodeCleanly(const std::string& path) {
  test::LogCapture errors;
  const fixtures::MediaSummary m = fixtures::ProbeFile(path);
  Decoded d;
  if (m.Video()) d.frames = fixtures::DecodeVideoFrames(path).size();
  if (m.Audio()) d.audio_s = fixtures::DecodeAudio(path).duration_s;
  return d;
}

fixtures::ClipSpec Clip(const char* container, const char* video, const char* audio) {
  fixtures::ClipSpec s;
  s.container = container;
  s.video_codec = video;
  s.audio_codec = audio;
  s.seconds = 4.0;
  s.gop = 25;
  s.video_bit_rate = 600000;
  return s;
}

struct Container {
  const char* ext;
  fixtures::ClipSpec spec;
};

class DamagedMedia : public ::testing::Test {
 protected:
  test::TempDir dir_;
};

// Five containers, each damaged six ways: thirty files.
TEST_F(DamagedMedia, EveryFileConvertsCleanlyOrFailsWithAMessageAndLeavesNothing) {
  const Container containers[] = {{"ts", Clip("mpegts", "libx264", "aac")},
                                  {"mkv", Clip("matroska", "libx264", "aac")},
                                  {"webm", Clip("webm", "libvpx", "libvorbis")},
                                  {"avi", Clip("avi", "mpeg4", "libmp3lame")},
                                  {"mp4", Clip("mp4", "libx264", "aac")}};
  struct Damage {
    const char* name;
    fixtures::DamageSpec spec;
    double keep = 1.0;  // < 1: a copy cut short instead
  };
  const auto flip = [](uint64_t seed) {
    return fixtures::DamageSpec{.kind = fixtures::DamageKind::FlipBytes,
                                .fraction = 0.003,
                                .keep_head = 2048,
                                .seed = seed};
  };
  const Damage damages[] = {
      {"flipped bytes, seed 2", flip(2)},
      {"flipped bytes, seed 5", flip(5)},
      {"flipped bytes, seed 9", flip(9)},
      {"zeroed block", {.kind = fixtures::DamageKind::ZeroBlock, .block = 16384, .where = 0.4}},
      {"repeated block", {.kind = fixtures::DamageKind::RepeatBlock, .block = 16384, .where = 0.6}},
      {"cut at 55%", {}, 0.55},
  };
  int converted = 0;
  for (const Container& c : containers) {
    const std::string good = dir_.File(std::string("good.") + c.ext);
    fixtures::MakeClip(good, c.spec);
    for (const Damage& d : damages) {
      SCOPED_TRACE(std::string(c.ext) + ", " + d.name);
      const fs::path folder = dir_.File(std::string(c.ext) + "-" + std::to_string(&d - damages));
      fs::create_directories(folder);
      const std::string input = std::string("film.") + c.ext;
      const std::string in = (folder / input).string();
      if (d.keep < 1.0)
        fixtures::MakeTruncatedCopy(good, in, d.keep);
      else
        fixtures::MakeDamagedCopy(good, in, d.spec);
      const test::CliResult r = test::RunCli({in}, (folder / "stderr.txt").string());
      const std::vector<std::string> left = LeftBeside(folder, input);
      if (r.exit_code != 0) {
        EXPECT_NE(r.exit_code, -1) << "the converter crashed:\n" << r.err;
        EXPECT_TRUE(r.err.find("failed") != std::string::npos ||
                    r.err.find("error") != std::string::npos)
            << r.err;
        EXPECT_TRUE(left.empty()) << left.front();
        continue;
      }
      ++converted;
      ASSERT_EQ(left.size(), 1u) << r.err;
      EXPECT_EQ(r.out, (folder / left[0]).string() + "\n");
      const Decoded out = DecodeCleanly((folder / left[0]).string());
      // Damage may take a whole stream away (its header unreadable); what is left plays.
      EXPECT_TRUE(out.frames > 0 || out.audio_s > 0.0);
    }
  }
  // Damage of this size leaves most files convertible: a converter that gives up on every
  // damaged file would pass the checks above.
  EXPECT_GE(converted, 20);
}

// A read that fails (an I/O error) stops the conversion with exit 3, a message that names where,
// and no output; a file that merely ends early converts what is there, says where it ended and
// exits 0.
TEST_F(DamagedMedia, AReadErrorFailsWithExit3AndAShortFileConvertsWithAWarning) {
  fixtures::ClipSpec spec = Clip("matroska", "libx264", "aac");
  spec.seconds = 6.0;
  const fs::path failing = dir_.File("failing");
  const fs::path short_file = dir_.File("short");
  fs::create_directories(failing);
  fs::create_directories(short_file);
  const std::string good = dir_.File("good.mkv");
  fixtures::MakeClip(good, spec);
  const auto size = static_cast<int64_t>(fs::file_size(good));

  const std::string in = (failing / "film.mkv").string();
  fs::copy_file(good, in);
  const test::CliResult r =
      test::RunCli({in}, (failing / "stderr.txt").string(),
                   {"LD_PRELOAD=" TRELVIX_READ_ERROR_SHIM, "TRELVIX_EIO_PATH=" + in,
                    "TRELVIX_EIO_AFTER=" + std::to_string(size / 2)});
  EXPECT_EQ(r.exit_code, 3) << r.err;
  EXPECT_NE(r.err.find("film.mkv at byte"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Conversion failed: Read error in"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("I/O error"), std::string::npos) << r.err;
  EXPECT_TRUE(LeftBeside(failing, "film.mkv").empty());

  const std::string cut = (short_file / "film.mkv").string();
  fixtures::MakeTruncatedCopy(good, cut, 0.5);
  const test::CliResult s = test::RunCli({cut}, (short_file / "stderr.txt").string());
  ASSERT_EQ(s.exit_code, 0) << s.err;
  EXPECT_NE(s.err.find("Warning: The input"), std::string::npos) << s.err;
  EXPECT_NE(s.err.find("film.mkv ends early, at byte"), std::string::npos) << s.err;
  const std::vector<std::string> left = LeftBeside(short_file, "film.mkv");
  ASSERT_EQ(left.size(), 1u);
  const Decoded out = DecodeCleanly((short_file / left[0]).string());
  EXPECT_GT(out.frames, 25u);
  EXPECT_LT(out.frames, 6u * 25u);
}

}  // namespace
}  // namespace trelvix
