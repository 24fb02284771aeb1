// Text subtitle tracks of videos read into the timetable as the matching subtitle file would be.
#include <gtest/gtest.h>

#include <string>

#include "fixtures/fixtures.h"
#include "media/ff_load.h"
#include "subtitles/embedded_subtitles.h"
#include "subtitles/subtitle_layout.h"
#include "support/temp_dir.h"

namespace trelvix::subtitles {
namespace {

// Fixture for loading subtitle streams out of generated clips. Each test's files live in its own
// temporary directory, dir_.
class EmbeddedSubtitles : public ::testing::Test {
 protected:
  void SetUp() override {
    // ASSERT in SetUp ends the test at once if the codec libraries cannot be loaded, and reports
    // the loader's last message.
    ASSERT_TRUE(media::FFLoader().Load(media::kEncoderLibraries)) << media::FFLoader().LastErrMsg();
  }
  // A one-second clip with a subtitle stream (stream 2) holding the cues.
  std::string Film(const std::string& container, const std::string& codec,
                   const std::vector<fixtures::SubtitleCue>& cues) {
    // Every call for the same container writes the same file name, so a second call in one test
    // would replace the first clip.
    const std::string path = dir_.File("film." + container);
    // The clip lasts 4 seconds, which leaves room for the last cue used here, ending at 3.5 s.
    fixtures::MakeClip(path, {.container = container,
                              .video_codec = "mpeg4",
                              .audio_codec = "aac",
                              .seconds = 4.0,
                              .subtitle_codec = codec,
                              .subtitles = cues});
    return path;
  }
  test::TempDir dir_;
};

// A container and subtitle codec pair. It also names the test instance.
struct CodecCase {
  const char* container;
  const char* codec;
};

class EveryTextCodec : public EmbeddedSubtitles, public ::testing::WithParamInterface<CodecCase> {};

TEST_P(EveryTextCodec, CuesBecomeRowsAtTheirTimes) {
  const CodecCase c = GetParam();
  const std::string film =
      Film(c.container, c.codec,
           {{1.25, 1.75, "Dzień dobry"}, {1.9, 2.5, "Drugi"}, {3.0, 3.5, "Koniec"}});
  // Stream 2 is the subtitle stream that MakeClip adds after video and audio.
  const TEmbeddedSubtitles s = LoadEmbeddedSubtitles(film, 2, 25.0);
  ASSERT_TRUE(s.Error.isEmpty()) << s.Error.toStdString();
  EXPECT_TRUE(s.Result.Loaded);
  // Four rows: the banner at row 0, then the three cues.
  ASSERT_EQ(s.Timetable.Count(), 4);
  EXPECT_EQ(s.Timetable.Row(0).Key, "0");  // the banner
  const struct {
    int start, end;
    const char* text;
  } want[] = {{1250, 1750, "Dzień dobry"}, {1900, 2500, "Drugi"}, {3000, 3500, "Koniec"}};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    // The 40 ms tolerance is one frame at 25 fps (1000 / 25). Row i+1 is cue i because the banner
    // takes row 0.
    EXPECT_NEAR(double(*s.Timetable.KeyMs(i + 1)), want[i].start, 40);
    EXPECT_NEAR(double(s.Timetable.Row(i + 1).EndMs), want[i].end, 40);
    EXPECT_EQ(s.Timetable.Row(i + 1).Text, QString::fromUtf8(want[i].text));
  }
}

// Four instances, each named from its pair, e.g. "mkv_subrip" or "mp4_mov_text".
INSTANTIATE_TEST_SUITE_P(Codecs, EveryTextCodec,
                         ::testing::Values(CodecCase{"mkv", "subrip"}, CodecCase{"mkv", "ass"},
                                           CodecCase{"mp4", "mov_text"},
                                           CodecCase{"mkv", "webvtt"}),
                         [](const auto& info) {
                           return std::string(info.param.container) + "_" + info.param.codec;
                         });

TEST_F(EmbeddedSubtitles, SubStationMarkupAndLongTextAsInAFile) {
  const std::string long_text(300, 'x');
  // "{\i1}" is a SubStation override. It should become markup, not visible text.
  const std::string film = Film("mkv", "ass", {{1.0, 2.0, "{\\i1}Kursywa"}, {2.0, 3.0, long_text}});
  const TEmbeddedSubtitles s = LoadEmbeddedSubtitles(film, 2, 25.0);
  // Banner plus two cues. The load error is printed if the count differs.
  ASSERT_EQ(s.Timetable.Count(), 3) << s.Error.toStdString();
  // The overrides are markup, as in a SubStation file: the viewer reads the text in italics.
  TSubtitleLines lines = SplitSubtitleLines(s.Timetable.Row(1).Text);
  const TMarkup m = ApplyMarkup(lines, {});
  EXPECT_EQ(lines.Line[0], QStringLiteral("Kursywa"));
  EXPECT_EQ(m.Font[0].Style, runtime::fsItalic);
  // The 300-character cue must come out between 250 and 255 characters long.
  EXPECT_LE(s.Timetable.Row(2).Text.size(), 255);
  EXPECT_GE(s.Timetable.Row(2).Text.size(), 250);
}

// A plain SubRip cue of 300 characters is cut to exactly its first 255.
TEST_F(EmbeddedSubtitles, LongSubRipCueIsBoundedLikeALineOfAFile) {
  const std::string film = Film("mkv", "subrip", {{1.0, 2.0, std::string(300, 'y')}});
  const TEmbeddedSubtitles s = LoadEmbeddedSubtitles(film, 2, 25.0);
  ASSERT_EQ(s.Timetable.Count(), 2) << s.Error.toStdString();
  EXPECT_EQ(s.Timetable.Row(1).Text, QString(255, u'y'));
}

TEST_F(EmbeddedSubtitles, NotASubtitleTrackOrNoFile) {
  const std::string film = Film("mkv", "subrip", {{1.0, 2.0, "a"}});
  // Streams 0 and 1 are video and audio, 3 does not exist and -1 is out of range. Each must give
  // an error, no Loaded flag and an empty timetable, without even a banner.
  for (int stream : {0, 1, 3, -1}) {
    const TEmbeddedSubtitles s = LoadEmbeddedSubtitles(film, stream, 25.0);
    EXPECT_FALSE(s.Error.isEmpty()) << stream;
    EXPECT_FALSE(s.Result.Loaded) << stream;
    EXPECT_EQ(s.Timetable.Count(), 0) << stream;
  }
  // A path in the temporary directory that was never written.
  const TEmbeddedSubtitles missing = LoadEmbeddedSubtitles(dir_.File("none.mkv"), 2, 25.0);
  EXPECT_FALSE(missing.Error.isEmpty());
}

TEST_F(EmbeddedSubtitles, TextCodecNames) {
  // Text codec names are accepted, while the bitmap subtitle codecs and the empty name are
  // refused.
  for (const char* name : {"subrip", "ass", "ssa", "mov_text", "webvtt", "text"})
    EXPECT_TRUE(IsTextSubtitleCodec(name)) << name;
  for (const char* name : {"dvd_subtitle", "hdmv_pgs_subtitle", "dvb_subtitle", "xsub", ""})
    EXPECT_FALSE(IsTextSubtitleCodec(name)) << name;
}

}  // namespace
}  // namespace trelvix::subtitles
