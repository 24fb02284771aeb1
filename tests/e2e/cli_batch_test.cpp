// Many videos through the headless converter as a user runs it: a folder tree with good, broken,
// sound-only, already converted and subtitle-carrying videos; the outputs, the counts, the exit
// status, the mirrored tree of an output folder, skipping what is already converted, replacing
// an output that was stopped early, and Ctrl+C in the middle of a batch.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>

#include "cli_runner.h"
#include "decoder/custom_decoder.h"
#include "fixtures/fixtures.h"
#include "media/ff_load.h"
#include "profile/source_record.h"
#include "support/temp_dir.h"

namespace trelvix {
namespace {

namespace fs = std::filesystem;

using test::CliResult;

// Every file below `dir`, relative to it.
std::set<std::string> FilesBelow(const fs::path& dir) {
  std::set<std::string> found;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) found.insert(fs::relative(e.path(), dir).string());
  return found;
}

class CliBatch : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(media::FFLoader().Load(media::kEncoderLibraries)) << media::FFLoader().LastErrMsg();
  }

  CliResult Run(const std::vector<std::string>& args) {
    return test::RunCli(args, tmp_.File("stderr.txt"), {}, tmp_.path().string());
  }

  void Clip(const std::string& relative, fixtures::ClipSpec spec = {}) {
    const fs::path p = tmp_.path() / relative;
    fs::create_directories(p.parent_path());
    if (spec.video_codec.empty() && spec.audio_codec.empty()) {
      spec.video_codec = "mpeg4";
      spec.audio_codec = "mp2";
    }
    spec.seconds = spec.seconds == 2.0 ? 0.6 : spec.seconds;
    fixtures::MakeClip(p.string(), spec);
  }

  std::optional<profile::TSourceRecord> Record(const std::string& relative) {
    decoder::TCustomDecoder d;
    return profile::ReadSourceRecord(d, tmp_.File(relative));
  }

  // The tree: two videos sharing a base name, numbers in names, a broken file, a sound-only
  // file, an output of an earlier run (fake) and a hidden work file, a video with its subtitle
  // file in a sub-folder, and one a level deeper.
  void MakeTree() {
    Clip("in/film.mkv");
    Clip("in/film.avi");
    Clip("in/ep10.mkv");
    Clip("in/ep2.mkv");
    fixtures::MakeRandomFile(tmp_.File("in/broken.mp4"), 20000, 3);
    Clip("in/song.mkv", fixtures::AudioOnly("mkv", "mp2"));
    test::WriteFile(tmp_.File("in/old_(Trelvix)_iphone.mp4"), "an earlier output");
    test::WriteFile(tmp_.File("in/.ep2_(Trelvix)_iphone.mp4.part"), "a work file");
    Clip("in/season/s01.mov");
    test::WriteFile(tmp_.File("in/season/s01.srt"), "1\n00:00:00,000 --> 00:00:00,500\nHello\n");
    Clip("in/season/extra/x.mp4", {.video_codec = "libx264", .audio_codec = "aac"});
  }

  test::TempDir tmp_;
};

TEST_F(CliBatch, AFolderTreeIntoAMirroredOutputFolderThenSkippedAndStoppedOnesRedone) {
  MakeTree();
  const std::set<std::string> inputs = FilesBelow(tmp_.path() / "in");
  // Two at once: the two "film" videos start together and still get names of their own.
  const CliResult first = Run({"--recursive", "--jobs", "2", "--output-dir", "out", "in"});
  EXPECT_EQ(first.exit_code, 1) << first.out << first.err;
  EXPECT_TRUE(first.out.starts_with("6 converted, 1 failed\n")) << first.out;
  EXPECT_NE(first.out.find("in/broken.mp4: ***File load error"), std::string::npos) << first.out;
  EXPECT_NE(first.err.find("Subtitles: " + tmp_.File("in/season/s01.srt")), std::string::npos)
      << first.err;
  // Name order: ep2 before ep10.
  EXPECT_LT(first.err.find("in/ep2.mkv"), first.err.find("in/ep10.mkv")) << first.err;
  EXPECT_NE(first.err.find("File 7 of 7"), std::string::npos) << first.err;
  EXPECT_EQ(FilesBelow(tmp_.path() / "out"),
            (std::set<std::string>{"ep2_(Trelvix)_iphone.mp4", "ep10_(Trelvix)_iphone.mp4",
                                   "film_(Trelvix)_iphone.mp4", "film_(Trelvix_1)_iphone.mp4",
                                   "season/s01_(Trelvix)_iphone.mp4",
                                   "season/extra/x_(Trelvix)_iphone.mp4"}));
  EXPECT_EQ(FilesBelow(tmp_.path() / "in"), inputs);  // nothing written beside the inputs
  const auto ep2 = Record("out/ep2_(Trelvix)_iphone.mp4");
  ASSERT_TRUE(ep2.has_value());
  EXPECT_EQ(*ep2,
            (profile::TSourceRecord{"ep2.mkv", fs::file_size(tmp_.File("in/ep2.mkv")), true}));
  std::set<std::string> film_sources;
  for (const char* f : {"out/film_(Trelvix)_iphone.mp4", "out/film_(Trelvix_1)_iphone.mp4"})
    if (const auto r = Record(f)) film_sources.insert(r->Name);
  EXPECT_EQ(film_sources, (std::set<std::string>{"film.mkv", "film.avi"}));
  const fixtures::MediaSummary s =
      fixtures::ProbeFile(tmp_.File("out/season/s01_(Trelvix)_iphone.mp4"));
  ASSERT_NE(s.Video(), nullptr);
  EXPECT_EQ(s.Video()->width, 480);

  // Again with --skip-existing: everything converted is skipped, film.mkv and film.avi told
  // apart; the broken file fails again.
  const CliResult second = Run({"--recursive", "--skip-existing", "--output-dir", "out", "in"});
  EXPECT_EQ(second.exit_code, 1) << second.out << second.err;
  EXPECT_TRUE(second.out.starts_with("6 skipped, 1 failed\n")) << second.out;
  const std::set<std::string> outputs = FilesBelow(tmp_.path() / "out");
  EXPECT_EQ(outputs.size(), 6u);

  // An output stopped early is converted again, into the same name; a changed source too (its
  // size no longer matches), into a new one.
  std::string error;
  ASSERT_TRUE(profile::MarkOutputStopped(tmp_.File("out/ep10_(Trelvix)_iphone.mp4"), error))
      << error;
  Clip("in/season/extra/x.mp4", {.video_codec = "libx264", .audio_codec = "aac", .seconds = 0.8});
  fs::remove(tmp_.File("in/broken.mp4"));
  const CliResult third = Run({"-r", "--skip-existing", "--output-dir", "out", "in"});
  EXPECT_EQ(third.exit_code, 0) << third.out << third.err;
  EXPECT_TRUE(third.out.starts_with("2 converted, 4 skipped\n")) << third.out;
  const auto ep10 = Record("out/ep10_(Trelvix)_iphone.mp4");
  ASSERT_TRUE(ep10.has_value());
  EXPECT_TRUE(ep10->Whole);
  std::set<std::string> expected = outputs;
  expected.insert("season/extra/x_(Trelvix_1)_iphone.mp4");
  EXPECT_EQ(FilesBelow(tmp_.path() / "out"), expected);
}

TEST_F(CliBatch, NamedFilesFolderWithoutRecursionAndUsage) {
  MakeTree();
  // Without --recursive only the folder's own videos; a sound-only file named on its own is
  // converted; an output named as input is skipped. Outputs beside their inputs.
  const CliResult r = Run({"in/song.mkv", "in/old_(Trelvix)_iphone.mp4", "in/season"});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(r.out.starts_with("2 converted, 1 skipped\n")) << r.out;
  EXPECT_TRUE(fs::exists(tmp_.File("in/song_(Trelvix)_iphone.mp4")));
  EXPECT_TRUE(fs::exists(tmp_.File("in/season/s01_(Trelvix)_iphone.mp4")));
  EXPECT_FALSE(fs::exists(tmp_.File("in/season/extra/x_(Trelvix)_iphone.mp4")));

  const struct {
    std::vector<std::string> args;
    int code;
  } usage[] = {{{"--jobs", "0", "in"}, 2},
               {{"--jobs", "x", "in"}, 2},
               {{"--output-dir"}, 2},
               {{"--output", "a.mp4", "in/film.mkv", "in/film.avi"}, 2},
               {{"--recursive"}, 2}};
  for (const auto& u : usage) EXPECT_EQ(Run(u.args).exit_code, u.code) << u.args[0];
}

TEST_F(CliBatch, InterruptStopsTheCurrentFileAndConvertsNoMore) {
  Clip("in/a.mkv", {.video_codec = "mpeg4", .audio_codec = "mp2", .seconds = 40.0});
  Clip("in/b.mkv");
  const std::string err = tmp_.File("interrupt.txt");
  const std::string out = tmp_.File("summary.txt");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT, 0644);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT, 0644);
  std::string cli = TRELVIX_CLI;
  const std::string dir = tmp_.File("in");
  char* argv[] = {cli.data(), const_cast<char*>(dir.c_str()), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, cli.c_str(), &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (test::ReadFile(err).find("Progress: ") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ::kill(pid, SIGINT);  // to the batch alone: it passes the stop on
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 130) << test::ReadFile(err);
  const std::string summary = test::ReadFile(out);
  EXPECT_TRUE(summary.starts_with("1 stopped, 1 not converted\n")) << summary;
  EXPECT_FALSE(fs::exists(tmp_.File("in/b_(Trelvix)_iphone.mp4")));
  // The stopped file's part is kept, readable, and recorded as stopped early.
  const auto record = Record("in/a_(Trelvix)_iphone.mp4");
  ASSERT_TRUE(record.has_value()) << summary;
  EXPECT_FALSE(record->Whole);
  EXPECT_GT(fixtures::DecodeVideoFrames(tmp_.File("in/a_(Trelvix)_iphone.mp4")).size(), 0u);
}

// A watched folder: the video there at start first, a file written slowly is taken once, after
// its writer closed it and its size settled, whole; a broken file fails once and is not tried
// again while it stays as it is; temporary and hidden names are never taken; Ctrl+C ends.
TEST_F(CliBatch, AWatchedFolderConvertsEachVideoOnceItIsComplete) {
  Clip("w/first.mkv");
  const std::string whole = tmp_.File("whole.mkv");
  fixtures::MakeClip(whole, {.video_codec = "mpeg4", .audio_codec = "mp2", .seconds = 2.0});
  const std::string bytes = test::ReadFile(whole);
  const std::string err = tmp_.File("watch-err.txt"), out = tmp_.File("watch-out.txt");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT, 0644);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT, 0644);
  std::string cli = TRELVIX_CLI;
  const std::string dir = tmp_.File("w");
  std::string watch = "--watch";
  char* argv[] = {cli.data(), watch.data(), const_cast<char*>(dir.c_str()), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, cli.c_str(), &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  const auto wait_for = [&](const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return done();
  };
  const auto converted = [&](const char* name) {
    return fs::exists(tmp_.File(std::string("w/") + name + "_(Trelvix)_iphone.mp4"));
  };
  ASSERT_TRUE(wait_for([&] { return converted("first"); }, std::chrono::seconds(60)))
      << test::ReadFile(err);

  // Written in parts, then left open and still for longer than the settling time: not taken
  // before the writer closes it.
  test::WriteFile(tmp_.File("w/tmp.mkv.part"), bytes);
  test::WriteFile(tmp_.File("w/.hidden.mkv"), bytes);
  {
    std::FILE* f = std::fopen(tmp_.File("w/slow.mkv").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const size_t part = bytes.size() / 4;
    for (size_t at = 0; at < bytes.size(); at += part) {
      std::fwrite(bytes.data() + at, 1, std::min(part, bytes.size() - at), f);
      std::fflush(f);
      std::this_thread::sleep_for(std::chrono::milliseconds(600));
    }
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_EQ(test::ReadFile(err).find("slow.mkv"), std::string::npos) << test::ReadFile(err);
    std::fclose(f);
  }
  fixtures::MakeRandomFile(tmp_.File("w/bad.mkv"), 20000, 4);
  ASSERT_TRUE(wait_for([&] { return converted("slow"); }, std::chrono::seconds(60)))
      << test::ReadFile(err);
  ASSERT_TRUE(wait_for(
      [&] {
        return test::ReadFile(err).find("***File load error: " + tmp_.File("w/bad.mkv")) !=
               std::string::npos;
      },
      std::chrono::seconds(30)))
      << test::ReadFile(err);
  std::this_thread::sleep_for(std::chrono::seconds(6));  // a rescan passes: nothing is taken again

  ::kill(pid, SIGINT);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 130);
  const std::string summary = test::ReadFile(out);
  EXPECT_TRUE(summary.starts_with("2 converted, 1 failed\n")) << summary << test::ReadFile(err);
  EXPECT_EQ(FilesBelow(tmp_.path() / "w"),
            (std::set<std::string>{"first.mkv", "first_(Trelvix)_iphone.mp4", "slow.mkv",
                                   "slow_(Trelvix)_iphone.mp4", "bad.mkv", "tmp.mkv.part",
                                   ".hidden.mkv"}));
  // Taken whole: the output lasts as long as the file written.
  EXPECT_NEAR(static_cast<double>(
                  fixtures::ProbeFile(tmp_.File("w/slow_(Trelvix)_iphone.mp4")).duration_us),
              2e6, 100000);
}

}  // namespace
}  // namespace trelvix
