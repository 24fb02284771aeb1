// The HD quality through the headless converter, on generated clips, each output read back with
// the libraries.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "cli_runner.h"
#include "fixtures/container_facts.h"
#include "fixtures/fixtures.h"
#include "fixtures/pictures.h"
#include "fixtures/tracks.h"
#include "subtitles/subtitle_loader.h"
#include "support/temp_dir.h"

namespace trelvix {
namespace {

namespace fs = std::filesystem;

using test::CliResult;

class HdCli : public ::testing::Test {
 protected:
  // Every run in a test names the same stderr.txt in the temp folder as the converter's error
  // file, so only the latest run's messages are meant to be read from the result.
  CliResult Run(const std::vector<std::string>& args) {
    return test::RunCli(args, tmp_.File("stderr.txt"));
  }
  // Outputs and work files in the folder (names starting with "." or ending in "_iphone.mp4").
  std::vector<std::string> Outputs() const {
    // Work files starting with "." are counted along with outputs, so a test expecting exactly one
    // name here also proves that no work file was left behind.
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(tmp_.path())) {
      const std::string name = e.path().filename().string();
      // Inputs such as clip.mkv and the stderr.txt file match neither pattern and are left out; a
      // name from a directory entry is never empty, so reading name[0] is in range.
      if (name[0] == '.' || name.ends_with("_iphone.mp4")) found.push_back(name);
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
    // With 1, every input picture is kept; with 2, the output keeps every second picture and runs
    // at half the rate.
    int step;  // the input frames each output frame advances by
    int level;
    int sample_rate;
  };
  // In the PAL case, 720 stored pixels with a 64:45 aspect ratio show as 720 × 64 / 45 = 1024
  // wide, so square pixels give 1024x576. The 32 kHz sound comes out at 48 kHz. The 120 fps case
  // comes out at 60 fps and keeps its 44.1 kHz sound.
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
    // The output name is built from the input's stem, so both cases produce the same output path
    // and differ only in the input's extension.
    const std::string in = tmp_.File("clip." + c.spec.container);
    fixtures::MakeClip(in, c.spec);
    const CliResult r = Run({"--quality", "hd", in});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string out = tmp_.File("clip_(Trelvix)_iphone.mp4");
    // The converter prints the output's path, and only that, on stdout.
    ASSERT_EQ(r.out, out + "\n");

    const fixtures::MediaSummary s = fixtures::ProbeFile(out);
    ASSERT_NE(s.Video(), nullptr);
    ASSERT_NE(s.Audio(), nullptr);
    EXPECT_EQ(s.Video()->width, c.width);
    EXPECT_EQ(s.Video()->height, c.height);
    EXPECT_EQ(s.Video()->pixel_format, "yuv420p");
    // av_cmp_q compares the two rationals by value, so 50/1 and 100/2 count as equal.
    EXPECT_EQ(av_cmp_q(s.Video()->frame_rate, c.fps), 0)
        << s.Video()->frame_rate.num << "/" << s.Video()->frame_rate.den;
    // Square pixels, said so.
    EXPECT_EQ(av_cmp_q(s.Video()->sar, AVRational{1, 1}), 0);
    EXPECT_EQ(s.Audio()->codec, "aac");
    EXPECT_EQ(s.Audio()->channels, 2);
    EXPECT_EQ(s.Audio()->sample_rate, c.sample_rate);

    // ProbeFile gives the decoded layout. ReadFileFacts adds the stored codec tag, profile and
    // level checked below.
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
    // For example, 60 input pictures with step 2 give 30 expected. With step 2, 30 or 31 decoded
    // pictures pass, the extra one being the held last picture; with step 1 the count must be
    // exact.
    const int expected = fixtures::FrameCount(c.spec) / c.step;
    ASSERT_GE(static_cast<int>(frames.size()), expected);
    ASSERT_LE(static_cast<int>(frames.size()), expected + (c.step > 1 ? 1 : 0));
    for (int i = 0; i < expected; ++i) {
      // The source number may be off by up to step − 1, so with step 2 picture 3 may come from
      // input 5, 6 or 7. Its time must lie within 1 ms of i / fps; at 60 fps, picture 3 is at
      // 50000 µs.
      EXPECT_NEAR(frames[i].number, i * c.step, c.step - 1) << "frame " << i;
      EXPECT_NEAR(static_cast<double>(frames[i].pts_us), i * 1e6 / av_q2d(c.fps), 1000);
    }
    // The next case writes the same output name, so it is removed here so that it cannot pass for
    // the next case's result.
    fs::remove(out);
    fs::remove(in);
  }
}

// Every quality: the index before the media data, and the recording's date, place, camera and
// chapters carried over (or the time of the conversion when the input has no date).
TEST_F(HdCli, EveryQualityPutsTheIndexFirstAndKeepsTheRecordingsDatePlaceAndChapters) {
  using Meta = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const char* name;
    const char* container;
    Meta metadata;
    // Only the listed keys are checked, and extra keys in the output are allowed.
    Meta expected;  // output entries; "creation_time" absent: the conversion's own time
  };
  // This one location string is fed in under both the QuickTime key and the plain "location" key.
  const char* place = "+52.2297+021.0122+100.000/";
  // In the first case, the phone's local date 14:30 at +0200 must become creation_time 12:30 UTC.
  // In the second, the container's "location" must come out under the QuickTime ISO6709 key. In
  // the third, there is no metadata, so the test takes the branch for the conversion's own time.
  const Case cases[] = {
      {"a phone's clip",
       "mov",
       {{"com.apple.quicktime.creationdate", "2021-06-05T14:30:00+0200"},
        {"com.apple.quicktime.location.ISO6709", place},
        {"com.apple.quicktime.make", "Apple"},
        {"com.apple.quicktime.model", "iPhone 12"}},
       {{"creation_time", "2021-06-05T12:30:00.000000Z"},
        {"com.apple.quicktime.creationdate", "2021-06-05T14:30:00+0200"},
        {"com.apple.quicktime.location.ISO6709", place},
        {"com.apple.quicktime.make", "Apple"},
        {"com.apple.quicktime.model", "iPhone 12"}}},
      {"a camera's clip with the container's date and place",
       "mov",
       {{"creation_time", "2019-12-24T18:00:05.000000Z"}, {"location", place}},
       {{"creation_time", "2019-12-24T18:00:05.000000Z"},
        {"com.apple.quicktime.location.ISO6709", place}}},
      {"no date at all", "mkv", {}, {}},
  };
  // Each case runs under both qualities, so both "hi" and "hd" must write the index first and
  // carry the metadata over.
  for (const char* quality : {"hi", "hd"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(quality) + ": " + c.name);
      const std::string in = tmp_.File(std::string("clip.") + c.container);
      // There are two chapters: the second one starts at 0.4 s, which is checked below as 400000
      // µs.
      fixtures::MakeClip(in, {.container = c.container,
                              .video_codec = "libx264",
                              .audio_codec = "aac",
                              .seconds = 1.0,
                              .chapters = {{0.0, 0.4, "Start"}, {0.4, 1.0, "End"}},
                              .metadata = c.metadata});
      const std::time_t before = std::time(nullptr);
      const CliResult r = Run({"--quality", quality, in});
      ASSERT_EQ(r.exit_code, 0) << r.err;
      const std::string out = tmp_.File("clip_(Trelvix)_iphone.mp4");

      // This lists only the top-level boxes. moov is the index and mdat holds the media; the index
      // must come first.
      const std::vector<std::string> boxes = fixtures::TopLevelBoxes(out);
      const auto moov = std::find(boxes.begin(), boxes.end(), "moov");
      const auto mdat = std::find(boxes.begin(), boxes.end(), "mdat");
      ASSERT_NE(moov, boxes.end());
      ASSERT_NE(mdat, boxes.end());
      EXPECT_LT(moov - boxes.begin(), mdat - boxes.begin());

      const fixtures::FileFacts facts = fixtures::ReadFileFacts(out);
      for (const auto& [key, value] : c.expected) {
        const auto it = facts.metadata.find(key);
        ASSERT_NE(it, facts.metadata.end()) << key;
        EXPECT_EQ(it->second, value) << key;
      }
      if (c.expected.empty()) {
        // Stamped with the conversion's time.
        const auto it = facts.metadata.find("creation_time");
        ASSERT_NE(it, facts.metadata.end());
        std::tm tm{};
        // strptime stops after the seconds, leaving the fraction and "Z" unread. timegm then reads
        // the fields as UTC, matching the std::time value.
        ASSERT_NE(strptime(it->second.c_str(), "%Y-%m-%dT%H:%M:%S", &tm), nullptr) << it->second;
        EXPECT_NEAR(static_cast<double>(timegm(&tm)), static_cast<double>(before), 5.0);
      }

      const std::vector<fixtures::ChapterInfo> chapters = fixtures::ReadChapters(out);
      ASSERT_EQ(chapters.size(), 2u);
      EXPECT_EQ(chapters[0].title, "Start");
      EXPECT_EQ(chapters[1].title, "End");
      EXPECT_NEAR(static_cast<double>(chapters[1].start_us), 400000.0, 1000.0);
      fs::remove(out);
      fs::remove(in);
    }
  }
}

// The sizes of a stream's packets in stored order: equal sequences mean a copied stream.
std::vector<int> PacketSizes(const std::string& path, AVMediaType type) {
  // The first stream of the given type is used. If there is none, index stays −1 and no packet
  // matches, so the result is empty.
  const fixtures::MediaSummary s = fixtures::ProbeFile(path);
  int index = -1;
  for (const fixtures::StreamSummary& st : s.streams)
    if (st.type == type) {
      index = st.index;
      break;
    }
  std::vector<int> sizes;
  for (const fixtures::PacketInfo& p : fixtures::ReadPackets(path))
    if (p.stream == index) sizes.push_back(p.size);
  return sizes;
}

// A video the phone plays is copied, its sound too when the phone plays it; a copy the MP4
// cannot hold is made again, re-encoded; --no-copy re-encodes.
TEST_F(HdCli, CopiesWhatPlaysAndReencodesWhatCannotBeCopied) {
  struct Case {
    const char* name;
    fixtures::ClipSpec spec;
    std::vector<std::string> options;
    // Searched for as a substring of stderr, so a trailing "\n" pins it to the end of a line.
    const char* said;  // a line of the converter's messages
    bool video_copied, audio_copied;
    const char* tag;
  };
  // The avi case stores B-frames without presentation times. The first copy cannot go into the
  // MP4, and the message shows the converter started again with re-encoding.
  const Case cases[] = {
      {"H.264 with AAC",
       {.container = "mkv", .video_codec = "libx264", .audio_codec = "aac", .seconds = 1.0},
       {},
       "HD: copying (no re-encoding needed)\n",
       true,
       true,
       "avc1"},
      {"HEVC with Opus",
       {.container = "mkv",
        .video_codec = "libx265",
        .audio_codec = "libopus",
        .seconds = 1.0,
        .sample_rate = 48000},
       {},
       "HD: copying (no re-encoding needed); sound re-encoded: Opus is not played\n",
       true,
       false,
       "hvc1"},
      {"reordered H.264 without showing times",
       {.container = "avi",
        .video_codec = "libx264",
        .audio_codec = "mp2",
        .seconds = 1.0,
        .max_b_frames = 2},
       {},
       "converting again with re-encoding",
       false,
       false,
       "avc1"},
      {"copying switched off",
       {.container = "mkv", .video_codec = "libx264", .audio_codec = "aac", .seconds = 1.0},
       {"--no-copy"},
       "HD: re-encoding: copying is switched off\n",
       false,
       false,
       "avc1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = tmp_.File("clip." + c.spec.container);
    fixtures::MakeClip(in, c.spec);
    // Options go between the quality and the input, and the input comes last.
    std::vector<std::string> args = {"--quality", "hd"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(in);
    const CliResult r = Run(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    const std::string out = tmp_.File("clip_(Trelvix)_iphone.mp4");
    ASSERT_EQ(r.out, out + "\n");
    // Only the final output may remain, including after the avi case's second attempt.
    EXPECT_EQ(Outputs(), std::vector<std::string>{"clip_(Trelvix)_iphone.mp4"});

    const fixtures::FileFacts facts = fixtures::ReadFileFacts(out);
    ASSERT_NE(facts.First(AVMEDIA_TYPE_VIDEO), nullptr);
    EXPECT_EQ(facts.First(AVMEDIA_TYPE_VIDEO)->tag, c.tag);
    // Equal packet sizes in stored order are taken as proof of a copy. Each stream is compared
    // with its expected copied flag.
    EXPECT_EQ(PacketSizes(out, AVMEDIA_TYPE_VIDEO) == PacketSizes(in, AVMEDIA_TYPE_VIDEO),
              c.video_copied);
    EXPECT_EQ(PacketSizes(out, AVMEDIA_TYPE_AUDIO) == PacketSizes(in, AVMEDIA_TYPE_AUDIO),
              c.audio_copied);
    const fixtures::MediaSummary s = fixtures::ProbeFile(out);
    ASSERT_NE(s.Audio(), nullptr);
    EXPECT_EQ(s.Audio()->codec, "aac");
    // Every picture, in order; on time where the input keeps showing times (avi's reordered
    // pictures decode two frames late, and the first is held over the start).
    const std::vector<fixtures::DecodedFrame> frames = fixtures::DecodeVideoFrames(out);
    std::vector<int> shown;
    // Runs of the same picture number are collapsed, so a picture held over several ticks counts
    // once.
    for (const fixtures::DecodedFrame& f : frames)
      if (shown.empty() || shown.back() != f.number) shown.push_back(f.number);
    ASSERT_EQ(static_cast<int>(shown.size()), fixtures::FrameCount(c.spec));
    // The distinct pictures must be 0, 1, 2 … in order, with none missing.
    for (size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(shown[i], static_cast<int>(i));
    if (c.spec.container != "avi") {
      ASSERT_EQ(frames.size(), shown.size());
      for (size_t i = 1; i < frames.size(); ++i) {
        // Each picture must come 40 ms after the one before, within 1 ms; for example, picture 10
        // must come 400000 µs after the first.
        EXPECT_NEAR(static_cast<double>(frames[i].pts_us - frames[0].pts_us), i * 40000.0, 1000);
      }
    }
    fs::remove(out);
    fs::remove(in);
  }
}

// --info writes its report to stdout and must leave no output or work file in the folder.
TEST_F(HdCli, InfoSaysWhatPlaysAndWhatHdWouldDo) {
  struct Case {
    const char* name;
    fixtures::ClipSpec spec;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"a file that plays",
       {.container = "mp4", .video_codec = "libx264", .audio_codec = "aac", .seconds = 0.2},
       {"iPhone: plays this file as it is\n", "  video (stream #0): plays\n",
        "  audio (stream #1): plays\n",
        "HD: copies the video (stream #0) and the sound (stream #1)"}},
      {"H.264 with Opus in MKV",
       {.container = "mkv",
        .video_codec = "libx264",
        .audio_codec = "libopus",
        .seconds = 0.2,
        .sample_rate = 48000},
       {"iPhone: does not play this file as it is\n", "  container: matroska,webm is not opened",
        "  video (stream #0): plays\n", "  audio (stream #1): Opus is not played\n",
        "HD: copies the video (stream #0), re-encodes the sound (stream #1)"}},
      {"MPEG-4 Part 2 with MP2",
       {.container = "avi", .video_codec = "mpeg4", .audio_codec = "mp2", .seconds = 0.2},
       {"  video (stream #0): MPEG-4 Part 2 is not played\n",
        "  audio (stream #1): MP2 is not played\n",
        "HD: re-encodes the video (stream #0) and the sound (stream #1): MPEG-4 Part 2 is not "
        "played\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = tmp_.File("clip." + c.spec.container);
    fixtures::MakeClip(in, c.spec);
    const CliResult r = Run({"--info", in});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Each expected line only needs to appear somewhere in stdout, so the order of the lines is
    // not checked.
    for (const std::string& line : c.lines) EXPECT_NE(r.out.find(line), std::string::npos) << r.out;
    EXPECT_TRUE(Outputs().empty());
    fs::remove(in);
  }
}

// Soft subtitles: HD puts the subtitle file into the MP4 as a timed-text track in the language
// its name gives, and still copies the video; --subtitles burn draws them in instead.
TEST_F(HdCli, SubtitlesGoIntoAnMp4TextTrackTimedAsBurningWouldShowThem) {
  const std::string in = tmp_.File("film.mkv");
  fixtures::MakeClip(
      in, {.container = "mkv", .video_codec = "libx264", .audio_codec = "aac", .seconds = 1.0});
  const std::string srt = tmp_.File("film.pl.srt");
  fixtures::MakeTextFile(srt,
                         "1\n00:00:00,100 --> 00:00:00,500\nHello <i>there</i>\n\n"
                         "2\n00:00:00,600 --> 00:00:00,900\nSecond\nline\n\n");
  const CliResult r = Run({"--quality", "hd", in, srt});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("HD: copying (no re-encoding needed)"), std::string::npos) << r.err;
  const std::string out = tmp_.File("film_(Trelvix)_iphone.mp4");
  EXPECT_EQ(Outputs(), std::vector<std::string>{"film_(Trelvix)_iphone.mp4"});

  const fixtures::FileFacts facts = fixtures::ReadFileFacts(out);
  const fixtures::StreamFacts* text = facts.First(AVMEDIA_TYPE_SUBTITLE);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->codec, "mov_text");
  EXPECT_EQ(text->tag, "tx3g");
  EXPECT_EQ(text->metadata.at("language"), "pol");
  // The track's handler is a subtitle one ('sbtl'), which the phone's player lists.
  const std::string bytes = test::ReadFile(out);
  // In an ISO BMFF hdlr box, 4 bytes of version and flags and 4 predefined bytes come before the
  // handler type. Eight zero bytes followed by "sbtl" therefore find a subtitle handler.
  EXPECT_NE(bytes.find(std::string("hdlr") + std::string(8, '\0') + "sbtl"), std::string::npos);

  std::vector<fixtures::DecodedCue> cues;
  // Cues with empty text are skipped, so only the visible rows are counted.
  for (const fixtures::DecodedCue& c : fixtures::DecodeSubtitles(out, text->index))
    if (!c.text.empty()) cues.push_back(c);
  // The loader's banner row comes first, shown until the first subtitle, as when burned in.
  ASSERT_EQ(cues.size(), 3u);
  EXPECT_EQ(cues[0].start_us, 0);
  EXPECT_EQ(cues[0].end_us, 100000);
  EXPECT_EQ(QString::fromStdString(cues[0].text), subtitles::BannerText());
  EXPECT_EQ(cues[1].start_us, 100000);
  EXPECT_EQ(cues[1].end_us, 500000);
  // The <i> tags are removed from the text.
  EXPECT_EQ(cues[1].text, "Hello there");
  EXPECT_EQ(cues[2].start_us, 600000);
  EXPECT_EQ(cues[2].end_us, 900000);
  // The line break inside the second cue comes back as the two characters backslash and N.
  EXPECT_EQ(cues[2].text, "Second\\Nline");
  // The video is the input's, untouched.
  EXPECT_EQ(PacketSizes(out, AVMEDIA_TYPE_VIDEO), PacketSizes(in, AVMEDIA_TYPE_VIDEO));
  fs::remove(out);

  // Burned in: no track, the picture re-encoded.
  const CliResult burned = Run({"--quality", "hd", "--subtitles", "burn", in, srt});
  ASSERT_EQ(burned.exit_code, 0) << burned.err;
  EXPECT_NE(burned.err.find("HD: re-encoding: subtitles are burned into the picture"),
            std::string::npos)
      << burned.err;
  EXPECT_EQ(fixtures::ReadFileFacts(out).First(AVMEDIA_TYPE_SUBTITLE), nullptr);
  // The same soft-subtitle request without --quality hd is refused with exit code 2.
  EXPECT_EQ(Run({"--subtitles", "soft", in, srt}).exit_code, 2);
}

// A phone's upright clip: copied, it keeps the display matrix that turns it upright; re-encoded,
// it is turned and fitted into 1080x1920.
TEST_F(HdCli, AnUprightPhoneClipStaysUpright) {
  const std::string in = tmp_.File("phone.mp4");
  // The stored picture is 640x360, and the clip carries a 90-degree rotation.
  fixtures::MakeRotatedClip(in, 90,
                            {.container = "mp4",
                             .video_codec = "libx264",
                             .audio_codec = "aac",
                             .width = 640,
                             .height = 360,
                             .seconds = 0.4});
  const std::string out = tmp_.File("phone_(Trelvix)_iphone.mp4");
  const CliResult copied = Run({"--quality", "hd", in});
  ASSERT_EQ(copied.exit_code, 0) << copied.err;
  const fixtures::FileFacts facts = fixtures::ReadFileFacts(out);
  ASSERT_NE(facts.First(AVMEDIA_TYPE_VIDEO), nullptr);
  // Copying keeps the display matrix side data that the player uses to turn the picture.
  EXPECT_TRUE(facts.First(AVMEDIA_TYPE_VIDEO)->Has(AV_PKT_DATA_DISPLAYMATRIX));
  fs::remove(out);

  const CliResult encoded = Run({"--quality", "hd", "--no-copy", in});
  ASSERT_EQ(encoded.exit_code, 0) << encoded.err;
  const fixtures::MediaSummary s = fixtures::ProbeFile(out);
  ASSERT_NE(s.Video(), nullptr);
  // Re-encoded, the picture is stored already turned, with width and height swapped, and carries
  // no display matrix.
  EXPECT_EQ(s.Video()->width, 360);
  EXPECT_EQ(s.Video()->height, 640);
  EXPECT_FALSE(
      fixtures::ReadFileFacts(out).First(AVMEDIA_TYPE_VIDEO)->Has(AV_PKT_DATA_DISPLAYMATRIX));
  // Turned: the stored picture's pattern does not read as it is (the pictures hold it turned).
  const std::vector<fixtures::DecodedFrame> frames = fixtures::DecodeVideoFrames(out);
  ASSERT_EQ(frames.size(), 10u);
  // Number −1 means the fixture's numbering pattern is not found as stored. The test takes this as
  // a sign that every picture was turned.
  for (const fixtures::DecodedFrame& f : frames) EXPECT_EQ(f.number, -1);
}

// HDR video is copied with its colour description; the phone shows it as HDR.
TEST_F(HdCli, CopiedHdrKeepsItsColours) {
  const std::string in = tmp_.File("hdr.mkv");
  // This is a 10-bit HEVC clip in matroska with PQ colour; the HD quality copies it, as the stderr
  // check shows.
  fixtures::MakePictureClip(in, {.container = "mkv",
                                 .codec = "libx265",
                                 .pixel_format = "yuv420p10le",
                                 .colour = fixtures::PictureColour::Pq,
                                 .frames = 4});
  const CliResult r = Run({"--quality", "hd", in});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("HD: copying (no re-encoding needed)"), std::string::npos) << r.err;
  const fixtures::FileFacts facts = fixtures::ReadFileFacts(tmp_.File("hdr_(Trelvix)_iphone.mp4"));
  const fixtures::StreamFacts* v = facts.First(AVMEDIA_TYPE_VIDEO);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->codec, "hevc");
  EXPECT_EQ(v->tag, "hvc1");
  EXPECT_EQ(v->profile, FF_PROFILE_HEVC_MAIN_10);
  // The PQ transfer must survive the copy into the MP4's track, together with the Main 10 profile
  // and the hvc1 tag.
  EXPECT_EQ(v->color_transfer, "smpte2084");
}

}  // namespace
}  // namespace trelvix
