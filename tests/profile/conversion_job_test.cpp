// One conversion job prepared from a probed file, as the window and the CLI prepare it, and the
// output's way from its work name to its final name.
#include "profile/conversion_job.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "decoder/custom_decoder.h"
#include "fixtures/fixtures.h"
#include "fixtures/tracks.h"
#include "media/ff_load.h"
#include "support/temp_dir.h"

namespace trelvix::profile {
namespace {

class ConversionJob : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(media::FFLoader().Load(media::kEncoderLibraries)) << media::FFLoader().LastErrMsg();
  }
  test::TempDir dir_;
};

TEST_F(ConversionJob, TheProfilesRecordsWrittenUnderAWorkNameBesideTheFinalOne) {
  const std::string film = dir_.File("film.mkv");
  fixtures::MakeLanguageFilm(film, "mkv");
  decoder::TCustomDecoder d;
  ASSERT_TRUE(d.LoadFile(film)) << d.LastErrMsg();
  struct Case {
    const char* name;
    TJobRequest request;
    int bitrate;
    const char* audio_map;  // nullptr: none; else a line the ext options hold
    const char* error;      // nullptr: none
  };
  const Case cases[] = {
      {"Hi, automatic audio", {TQuality::Hi, {}, QLocale::Polish, {}}, 600000, "map=0:2", nullptr},
      {"Lo, second audio track",
       {TQuality::Lo, {2, ""}, QLocale::English, {}},
       400000,
       "map=0:2",
       nullptr},
      {"a track that is not there", {TQuality::Hi, {9, ""}, QLocale::English, {}}, 0, nullptr, "9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TConversionJob job = PrepareJob(d, c.request);
    if (c.error) {
      EXPECT_NE(job.Error.find(c.error), std::string::npos) << job.Error;
      EXPECT_TRUE(job.Out.FileName.empty());
      continue;
    }
    EXPECT_TRUE(job.Error.empty()) << job.Error;
    EXPECT_EQ(job.In.FileName, film);
    EXPECT_EQ(job.FinalFileName, dir_.File("film_(Trelvix)_iphone.mp4"));
    EXPECT_EQ(job.Out.FileName, dir_.File(".film_(Trelvix)_iphone.mp4.part"));
    EXPECT_EQ(job.Out.ForceFormat, "ipod");  // the work name's extension does not matter
    EXPECT_EQ(job.Out.VideoBitrate, c.bitrate);
    EXPECT_NE(job.Out.ExtOptions.find(c.audio_map), std::string::npos) << job.Out.ExtOptions;
    EXPECT_DOUBLE_EQ(job.SubtitleVideo.FrameRate, 25.0);
  }
}

TEST_F(ConversionJob, AFileWhoseStreamZeroIsAudioTimesFrameNumberedSubtitlesByItsVideo) {
  const std::string path = dir_.File("audio_first.mkv");
  fixtures::ClipSpec spec = fixtures::Preset("mkv");
  spec.seconds = 1.0;
  spec.audio_first = true;
  fixtures::MakeClip(path, spec);
  decoder::TCustomDecoder d;
  ASSERT_TRUE(d.LoadFile(path)) << d.LastErrMsg();
  EXPECT_DOUBLE_EQ(PrepareJob(d, {}).SubtitleVideo.FrameRate, av_q2d(spec.fps));
}

TEST_F(ConversionJob, TheOutputTakesItsFinalNameOnlyWhenKept) {
  TConversionJob job;
  job.FinalFileName = dir_.File("a_(Trelvix)_iphone.mp4");
  job.Out.FileName = WorkFileName(job.FinalFileName);
  std::string error;
  for (const bool kept : {true, false}) {
    SCOPED_TRACE(kept ? "kept" : "failed");
    std::ofstream(job.Out.FileName) << "movie";
    EXPECT_TRUE(CompleteJobOutput(job, kept, error)) << error;
    EXPECT_FALSE(std::filesystem::exists(job.Out.FileName));
    EXPECT_EQ(std::filesystem::exists(job.FinalFileName), kept);
    std::filesystem::remove(job.FinalFileName);
  }
  // Stopped before anything was written: nothing to name.
  EXPECT_TRUE(CompleteJobOutput(job, true, error));
  EXPECT_FALSE(std::filesystem::exists(job.FinalFileName));
  // A final name that cannot be taken (a folder is in the way) leaves the work file as it is.
  std::ofstream(job.Out.FileName) << "movie";
  std::filesystem::create_directories(job.FinalFileName + "/x");
  EXPECT_FALSE(CompleteJobOutput(job, true, error));
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(std::filesystem::exists(job.Out.FileName));
}

}  // namespace
}  // namespace trelvix::profile
