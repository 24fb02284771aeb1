// The HD quality through the headless converter, on generated clips, each output read back with
// the libraries.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "fixtures/container_facts.h"
#include "fixtures/fixtures.h"
#include "support/temp_dir.h"

namespace trelvix {
namespace {

namespace fs = std::filesystem;

struct CliResult {
  int exit_code = -1;
  std::string out;
  std::string err;
};

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += (c == '\'') ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

class HdCli : public ::testing::Test {
 protected:
  CliResult Run(const std::vector<std::string>& args) {
    std::string cmd = Quote(TRELVIX_CLI);
    for (const auto& a : args) cmd += " " + Quote(a);
    const std::string err_file = tmp_.File("stderr.txt");
    cmd += " 2>" + Quote(err_file);
    CliResult r;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return r;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
    const int status = ::pclose(p);
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.err = test::ReadFile(err_file);
    return r;
  }
  // Files whose names start with "." (work files) or end in ".mp4" left in the folder.
  std::vector<std::string> Outputs() const {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(tmp_.path())) {
      const std::string name = e.path().filename().string();
      if (name[0] == '.' || e.path().extension() == ".mp4") found.push_back(name);
    }
    return found;
  }
  test::TempDir tmp_;
};

TEST_F(HdCli, ReencodesToSquarePixelsAtTheSourcesRateWithinItsLevel) {
  struct Case {
    const char* name;
    fixtures::ClipSpec spec;
    int width, height;
    AVRational fps;
    int step;  // the input frames each output frame advances by
    int level;
    int sample_rate;
  };
  const Case cases[] = {
      {"PAL 16:9 at 50 fields' rate, 32 kHz",
       {.container = "mkv",
        .video_codec = "mpeg4",
        .audio_codec = "mp2",
        .width = 720,
        .height = 576,
        .fps = {50, 1},
        .seconds = 0.6,
        .sar = {64, 45},
        .sample_rate = 32000},
       1024,
       576,
       {50, 1},
       1,
       32,
       48000},
      {"a 120 fps clip with 44.1 kHz sound",
       {.container = "mp4",
        .video_codec = "libx264",
        .audio_codec = "aac",
        .width = 320,
        .height = 240,
        .fps = {120, 1},
        .seconds = 0.5,
        .sample_rate = 44100},
       320,
       240,
       {60, 1},
       2,
       21,
       44100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = tmp_.File("clip." + c.spec.container);
    fixtures::MakeClip(in, c.spec);
    const CliResult r = Run({"--quality", "hd", in});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string out = tmp_.File("clip_(Trelvix)_iphone.mp4");
    ASSERT_EQ(r.out, out + "\n");

    const fixtures::MediaSummary s = fixtures::ProbeFile(out);
    ASSERT_NE(s.Video(), nullptr);
    ASSERT_NE(s.Audio(), nullptr);
    EXPECT_EQ(s.Video()->width, c.width);
    EXPECT_EQ(s.Video()->height, c.height);
    EXPECT_EQ(s.Video()->pixel_format, "yuv420p");
    EXPECT_EQ(av_cmp_q(s.Video()->frame_rate, c.fps), 0)
        << s.Video()->frame_rate.num << "/" << s.Video()->frame_rate.den;
    // Square pixels, said so.
    EXPECT_EQ(av_cmp_q(s.Video()->sar, AVRational{1, 1}), 0);
    EXPECT_EQ(s.Audio()->codec, "aac");
    EXPECT_EQ(s.Audio()->channels, 2);
    EXPECT_EQ(s.Audio()->sample_rate, c.sample_rate);

    const fixtures::FileFacts facts = fixtures::ReadFileFacts(out);
    const fixtures::StreamFacts* v = facts.First(AVMEDIA_TYPE_VIDEO);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->codec, "h264");
    EXPECT_EQ(v->tag, "avc1");
    EXPECT_EQ(v->profile, FF_PROFILE_H264_HIGH);
    EXPECT_EQ(v->level, c.level);
    const fixtures::StreamFacts* a = facts.First(AVMEDIA_TYPE_AUDIO);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->profile, FF_PROFILE_AAC_LOW);

    // Every picture is there, in order: the same ones at the same rate, or every second one
    // of a rate halved (whose very last picture the conversion still shows, one tick on).
    const std::vector<fixtures::DecodedFrame> frames = fixtures::DecodeVideoFrames(out);
    const int expected = fixtures::FrameCount(c.spec) / c.step;
    ASSERT_GE(static_cast<int>(frames.size()), expected);
    ASSERT_LE(static_cast<int>(frames.size()), expected + (c.step > 1 ? 1 : 0));
    for (int i = 0; i < expected; ++i) {
      EXPECT_NEAR(frames[i].number, i * c.step, c.step - 1) << "frame " << i;
      EXPECT_NEAR(static_cast<double>(frames[i].pts_us), i * 1e6 / av_q2d(c.fps), 1000);
    }
    fs::remove(out);
    fs::remove(in);
  }
}

}  // namespace
}  // namespace trelvix
