// Timing of whole conversions at the iPhone's 25 fps: every picture shown at its own time, for
// slideshows, variable and high frame rates, a gap in the picture and a clock that jumps in every
// stream; picture and sound end where the input's do. Also the ends of an input that fail: a read
// error of the byte stream, a file from which nothing can be read, a file cut short.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "engine/engine_test_util.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace trelvix::engine {
namespace {

using test::LogCapture;
using test::TempDir;
using testing::ClipCache;
using testing::TestEngine;

constexpr double kTick = 1.0 / 25;  // the output's picture time

class Timing : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::LoadLibraries(); }
  TempDir dir_;
};

// The iPhone settings at a small size; the decoder gets four threads, so that a decoder holding
// pictures back shows in the result on any machine.
void IPhoneOutput(TestEngine& e, const std::string& out) {
  e.SetOption("threads", "4");
  e.SetOption("f", "ipod");
  e.SetOption("vcodec", "libx264");
  e.SetOption("acodec", "aac");
  e.SetOption("s", "160x112");  // the iPhone's size takes longer and tells nothing more
  e.SetOption("r", "25");
  e.SetOption("b", "400000");
  e.SetOption("ab", "96000");
  e.SetOption("ac", "2");
  e.ApplyPreset("vpre", "fastfirstpass");
  e.SetSubtitleDisable(true);
  ASSERT_GT(e.OpenOutputFile(out), 0) << e.LastErrMsg();
}

void ConvertIPhone(const std::string& in, const std::string& out) {
  TestEngine e;
  ASSERT_TRUE(e.OpenInputFile(in)) << e.LastErrMsg();
  IPhoneOutput(e, out);
  e.StartConvert(false);
  ASSERT_TRUE(e.Finished()) << e.FatalMessage();
}

// The picture each output tick shows: the latest input picture due at or before it (due at the
// tick nearest its own time).
int ExpectedPicture(const std::vector<double>& times, int tick) {
  int shown = 0;
  for (size_t k = 0; k < times.size(); ++k)
    if (std::llround(times[k] / kTick) <= tick) shown = static_cast<int>(k);
  return shown;
}

// Where the input's pictures begin on the output's ticks (seconds): the output's time line starts
// with the earliest stream (the muxer may start the sound a little earlier, an audio encoder's
// priming); a start less than a tick after it is the pictures' phase, which they keep no more.
double VideoStart(const std::string& in) {
  const fixtures::MediaSummary m = fixtures::ProbeFile(in);
  const int64_t start = m.start_us != fixtures::kNoTime ? m.start_us : 0;
  const double first = static_cast<double>(m.FirstVideoUs() - start) / 1e6;
  return first < 1.5 * kTick ? 0.0 : first;
}

// Checks the output against the input pictures' times: its frame count, the picture of every
// tick (by its frame-number pattern) and where picture and sound end.
void ExpectShownAtOwnTimes(const std::string& in, const std::string& out, std::vector<double> times,
                           double end) {
  const double start = VideoStart(in);
  for (double& t : times) t += start;
  const auto frames = fixtures::DecodeVideoFrames(out);
  EXPECT_NEAR(frames.size() * kTick, end, 0.1);
  // A change of picture may come a tick from where its time rounds to: the time line starts with
  // the earliest stream, whose first samples the decoder may drop (an encoder's priming).
  int wrong = 0;
  for (size_t j = 0; j < frames.size(); ++j) {
    const int tick = static_cast<int>(j);
    const int want = ExpectedPicture(times, tick);
    const int shown = frames[j].number;
    if (shown != want && shown != ExpectedPicture(times, tick - 1) &&
        shown != ExpectedPicture(times, tick + 1) && ++wrong <= 5)
      ADD_FAILURE() << "tick " << j << " (" << j * kTick << " s) shows " << frames[j].number
                    << ", expected " << want;
  }
  EXPECT_EQ(wrong, 0);
  if (fixtures::ProbeFile(out).Audio()) {
    EXPECT_NEAR(fixtures::DecodeAudio(out).duration_s, end, 0.1);
  }
}

std::vector<double> Times(const fixtures::ClipSpec& s) {
  std::vector<double> t;
  for (int i = 0; i < fixtures::FrameCount(s); ++i)
    t.push_back(s.frame_time ? s.frame_time(i) : i * av_q2d(av_inv_q(s.fps)));
  return t;
}

// --- Slideshows: each picture carries its second in its brightness ---

TEST_F(Timing, SlideshowPicturesAtTheirSecond) {
  struct Case {
    const char* name;
    int fps;
    double seconds;
  } cases[] = {{"1fps", 1, 6.0}, {"5fps", 5, 3.0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    fixtures::ClipSpec s = fixtures::Preset("mkv");
    s.width = 160;
    s.height = 120;
    s.fps = {k.fps, 1};
    s.gop = 1;
    s.seconds = k.seconds;
    s.paint = [fps = k.fps](AVFrame* f, int64_t index) {
      const auto level = static_cast<uint8_t>(16 + 20 * (index / fps));
      for (int y = 0; y < f->height; ++y)
        std::memset(f->data[0] + y * f->linesize[0], level, f->width);
    };
    const std::string in = dir_.File(std::string(k.name) + ".mkv");
    fixtures::MakeClip(in, s);
    const std::string out = dir_.File(std::string(k.name) + ".mp4");
    ConvertIPhone(in, out);

    std::vector<int> seconds;
    fixtures::ForEachVideoPicture(out, [&](const AVFrame& f) {
      int64_t sum = 0;
      for (int y = f.height / 4; y < f.height * 3 / 4; ++y)
        for (int x = f.width / 4; x < f.width * 3 / 4; ++x) sum += f.data[0][y * f.linesize[0] + x];
      const double mean = static_cast<double>(sum) / (f.width / 2 * (f.height / 2));
      seconds.push_back(static_cast<int>(std::lround((mean - 16) / 20)));
    });
    EXPECT_NEAR(seconds.size() * kTick, k.seconds, 0.1);
    // Second k is due at the tick nearest k (plus where the pictures begin).
    const double start = VideoStart(in);
    const auto second_at = [&](int64_t tick) {
      int second = 0;
      while (std::llround((second + 1 + start) / kTick) <= tick) ++second;
      return second;
    };
    int wrong = 0;  // a change may come a tick early or late (see ExpectShownAtOwnTimes)
    for (size_t j = 0; j < seconds.size(); ++j) {
      const int64_t tick = static_cast<int64_t>(j);
      const int want = second_at(tick);
      if (seconds[j] != want && seconds[j] != second_at(tick - 1) &&
          seconds[j] != second_at(tick + 1) && ++wrong <= 5)
        ADD_FAILURE() << "tick " << j << " shows second " << seconds[j] << ", expected " << want;
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_NEAR(fixtures::DecodeAudio(out).duration_s, k.seconds, 0.1);
  }
}

// --- Variable and high frame rates, a gap, a clock jump ---

TEST_F(Timing, VariableFrameRate) {
  fixtures::ClipSpec s = fixtures::Preset("mkv");
  s.width = 160;
  s.height = 120;
  s.fps = {20, 1};  // 60 pictures, on average 20 a second
  s.seconds = 3.0;
  // Durations of 20, 60, 40 and 80 ms in turn.
  s.frame_time = [](int64_t i) {
    constexpr double kCycle[] = {0.0, 0.02, 0.08, 0.12};
    return (i / 4) * 0.2 + kCycle[i % 4];
  };
  const std::string in = dir_.File("vfr.mkv");
  fixtures::MakeClip(in, s);
  const std::string out = dir_.File("vfr.mp4");
  ConvertIPhone(in, out);
  ExpectShownAtOwnTimes(in, out, Times(s), 3.0);
}

TEST_F(Timing, HighFrameRate) {
  fixtures::ClipSpec s = fixtures::VideoOnly("mkv", "mpeg4");
  s.width = 160;
  s.height = 120;
  s.fps = {240, 1};
  s.gop = 48;
  s.seconds = 1.0;
  const std::string in = dir_.File("240.mkv");
  fixtures::MakeClip(in, s);
  const std::string out = dir_.File("240.mp4");
  ConvertIPhone(in, out);
  ExpectShownAtOwnTimes(in, out, Times(s), 1.0);
}

TEST_F(Timing, GapInThePictureHoldsTheLastOne) {
  // A TV recording whose picture drops out for 3 s while the sound goes on.
  fixtures::ClipSpec s = fixtures::Preset("mpegts");
  s.video_codec = "libx264";
  s.width = 160;
  s.height = 120;
  s.seconds = 7.0;  // 175 pictures: 3 s, a gap of 3 s, 4 s
  s.audio_seconds = 10.0;
  s.frame_time = [](int64_t i) { return i * kTick + (i >= 75 ? 3.0 : 0.0); };
  const std::string in = dir_.File("gap.ts");
  fixtures::MakeClip(in, s);
  const std::string out = dir_.File("gap.mp4");
  ConvertIPhone(in, out);
  ExpectShownAtOwnTimes(in, out, Times(s), 10.0);
}

TEST_F(Timing, ClockJumpInEveryStreamIsRemoved) {
  fixtures::ClipSpec s = fixtures::Preset("mpegts");
  s.video_codec = "libx264";
  s.max_b_frames = 0;
  s.width = 160;
  s.height = 120;
  s.seconds = 4.0;
  s.clock_jump_at = 2.0;
  s.clock_jump_by = 5.0;
  const std::string in = dir_.File("jump.ts");
  fixtures::MakeClip(in, s);
  const std::string out = dir_.File("jump.mp4");
  ConvertIPhone(in, out);
  ExpectShownAtOwnTimes(in, out, Times(s), 4.0);
}

// --- Inputs that end badly ---

// Reads through the input's own byte stream and fails with an I/O error from `fail_at` on, as a
// pulled USB stick or a dropped share does.
struct FailingReader {
  AVIOContext* source = nullptr;
  int64_t fail_at = 0;
  static int Read(void* opaque, uint8_t* buf, int size) {
    auto* self = static_cast<FailingReader*>(opaque);
    const int64_t pos = ff::avio_seek(self->source, 0, SEEK_CUR);
    if (pos >= self->fail_at) return AVERROR(EIO);
    const int n = ff::avio_read(self->source, buf,
                                static_cast<int>(std::min<int64_t>(size, self->fail_at - pos)));
    return n == 0 ? AVERROR_EOF : n;
  }
  static int64_t Seek(void* opaque, int64_t offset, int whence) {
    auto* self = static_cast<FailingReader*>(opaque);
    if (whence == AVSEEK_SIZE) return ff::avio_size(self->source);
    return ff::avio_seek(self->source, offset, whence & ~AVSEEK_FORCE);
  }
};

TEST_F(Timing, ReadErrorStopsAndLeavesNoFile) {
  fixtures::ClipSpec s = fixtures::Preset("mkv");
  s.width = 160;
  s.height = 120;
  s.seconds = 3.0;
  const std::string& in = ClipCache::Get().Clip("read_error.mkv", s);
  const std::string out = dir_.File("read_error.mp4");
  LogCapture log;
  log.Allow(".");  // the demuxer complains about the data it could not read
  TestEngine e;
  ASSERT_TRUE(e.OpenInputFile(in)) << e.LastErrMsg();
  IPhoneOutput(e, out);

  // The demuxer goes on through a byte stream of the test's, from where it stands.
  AVFormatContext* ic = e.InputContext(0);
  FailingReader reader{ic->pb, static_cast<int64_t>(std::filesystem::file_size(in) / 2)};
  constexpr int kBuffer = 4096;
  auto* buffer = static_cast<uint8_t*>(ff::av_malloc(kBuffer));
  AVIOContext* failing = ff::avio_alloc_context(buffer, kBuffer, 0, &reader, &FailingReader::Read,
                                                nullptr, &FailingReader::Seek);
  ASSERT_NE(failing, nullptr);
  ASSERT_GE(ff::avio_seek(failing, ff::avio_seek(ic->pb, 0, SEEK_CUR), SEEK_SET), 0);
  AVIOContext* own = ic->pb;
  const int own_flags = ic->flags;
  ic->pb = failing;
  ic->flags |= AVFMT_FLAG_CUSTOM_IO;  // the test's byte stream is the test's to free

  e.StartConvert(false);
  EXPECT_FALSE(e.Finished());
  EXPECT_TRUE(e.FatalException());
  EXPECT_TRUE(e.FatalReadError());
  EXPECT_NE(e.FatalMessage().find("Read error"), std::string::npos) << e.FatalMessage();
  EXPECT_NE(e.FatalMessage().find("at byte"), std::string::npos) << e.FatalMessage();
  EXPECT_NE(e.FatalMessage().find("I/O error"), std::string::npos) << e.FatalMessage();
  EXPECT_FALSE(std::filesystem::exists(out));

  // The job's input is closed by now; its own byte stream goes back to be freed as usual.
  ff::av_freep(&failing->buffer);
  ff::avio_context_free(&failing);
  (void)own_flags;
  ff::avio_closep(&own);
}

TEST_F(Timing, NothingReadableFailsAndLeavesNoFile) {
  // A file whose header reads but whose packets are gone (zeroed from the first cluster on).
  fixtures::ClipSpec s = fixtures::Preset("mkv");
  s.width = 160;
  s.height = 120;
  s.seconds = 2.0;
  const std::string& good = ClipCache::Get().Clip("unreadable_src.mkv", s);
  const std::string in = dir_.File("unreadable.mkv");
  std::string bytes;
  {
    std::ifstream f(good, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(f), {});
  }
  const size_t cluster = bytes.find("\x1F\x43\xB6\x75");  // the first Cluster element
  ASSERT_NE(cluster, std::string::npos);
  std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(cluster) + 4, bytes.end(), '\0');
  fixtures::MakeTextFile(in, bytes);
  const std::string out = dir_.File("unreadable.mp4");
  LogCapture log;
  log.Allow(".");  // the demuxer complains about the zeroes
  TestEngine e;
  ASSERT_TRUE(e.OpenInputFile(in)) << e.LastErrMsg();
  IPhoneOutput(e, out);
  e.StartConvert(false);
  EXPECT_FALSE(e.Finished());
  EXPECT_TRUE(e.FatalException());
  EXPECT_FALSE(e.FatalReadError());
  EXPECT_EQ(e.FatalMessage(), "no picture or sound could be read from " + in);
  EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(Timing, TruncatedFileConvertsWhatIsThereAndWarns) {
  fixtures::ClipSpec s = fixtures::Preset("mkv");
  s.width = 160;
  s.height = 120;
  s.seconds = 4.0;
  const std::string& good = ClipCache::Get().Clip("truncated_src.mkv", s);
  const std::string in = dir_.File("truncated.mkv");
  fixtures::MakeTruncatedCopy(good, in, 0.5);
  const std::string out = dir_.File("truncated.mp4");
  LogCapture log;
  log.Allow(".");  // the demuxer may complain about the cut
  TestEngine e;
  ASSERT_TRUE(e.OpenInputFile(in)) << e.LastErrMsg();
  IPhoneOutput(e, out);
  e.StartConvert(false);
  EXPECT_TRUE(e.Finished()) << e.FatalMessage();
  EXPECT_FALSE(e.FatalException());
  EXPECT_TRUE(log.Contains("ends early, at byte")) << "no warning of the early end";
  const auto frames = fixtures::DecodeVideoFrames(out);
  EXPECT_GT(frames.size(), 25u);
  EXPECT_LT(frames.size(), 90u);
}

}  // namespace
}  // namespace trelvix::engine
