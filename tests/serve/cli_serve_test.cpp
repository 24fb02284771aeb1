// The command line's serving as a user runs it: the address on a line of its own, the QR code
// under it that reads back as the address, the files served until Ctrl+C, and the refusals.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <sstream>

#include "fixtures/fixtures.h"
#include "serve/http_fetch.h"
#include "serve/zbar_reader.h"
#include "support/temp_dir.h"

// Handed to posix_spawn so the child runs with the test's own environment.
extern char** environ;

namespace trelvix {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The command line running with its standard output in a pipe; interrupted and waited for at
// the end.
class TCliProcess {
 public:
  // Gives the child a pipe as standard output and the file `err_file` as standard error. If the
  // pipe cannot be made, out_ and pid_ both stay -1. If the spawn fails, pid_ is set to -1, so the
  // destructor has nothing to kill.
  TCliProcess(const std::vector<std::string>& args, const std::string& err_file) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    out_ = fds[0];
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The dup2 copy on STDOUT_FILENO does not keep O_CLOEXEC, while fds[1] itself closes at exec.
    // In the child, then, only standard output holds the write end.
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    // Truncated at each start, so after every spawn the file holds only that run's messages; the
    // refusal cases rely on this because they reuse one file.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_file.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // argv[0] is the program path itself, followed by the caller's arguments.
    std::vector<std::string> all = {TRELVIX_CLI};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers point into `all`, which lives until the end of the constructor and so outlasts
    // the posix_spawn call.
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    // posix_spawn reports failure through its return value, not errno.
    if (posix_spawn(&pid_, TRELVIX_CLI, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
  }
  // Kills and reaps only a child that Interrupt has not already collected, then closes the read
  // end of the pipe.
  ~TCliProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
  }

  // Reads standard output until it holds a whole line that starts with "http://" followed by
  // `more_lines` further lines, or `limit` passes. Returns everything read.
  std::string ReadUntilAddress(int more_lines, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
      const size_t at = out_text_.find("http://");
      if (at != std::string::npos && (at == 0 || out_text_[at - 1] == '\n')) {
        size_t lines = 0;
        // Counts the newlines from the address on. The address line's own newline is one of them,
        // so more_lines 14 needs at least 15.
        for (size_t i = at; i < out_text_.size(); ++i) lines += out_text_[i] == '\n';
        if (lines >= static_cast<size_t>(more_lines) + 1) break;
      }
      // The poll waits at most 100 ms, so the deadline is checked often even when the child prints
      // nothing.
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, 100) > 0) {
        char buffer[4096];
        const ssize_t n = ::read(out_, buffer, sizeof buffer);
        // 0 means end of file, when the child has closed its output (for example by exiting
        // early). In that case the loop returns what it has without waiting out `limit`.
        if (n <= 0) break;
        out_text_.append(buffer, static_cast<size_t>(n));
      }
    }
    // out_text_ keeps everything read, so a later call starts from all earlier output.
    return out_text_;
  }

  // Sends Ctrl+C's signal and waits for the exit code (-1 when it does not end within `limit`).
  int Interrupt(std::chrono::milliseconds limit) {
    ::kill(pid_, SIGINT);
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
      int status = 0;
      // WNOHANG lets the loop poll every 20 ms until `limit` instead of blocking forever.
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        // Marks the child as reaped so the destructor does not signal or wait on it again.
        pid_ = -1;
        // A child ended by a signal also gives -1, the same as a timeout.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(20ms);
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string out_text_;
};

// The line that starts with "http://" and the lines after it.
std::pair<std::string, std::string> AddressAndCode(const std::string& out) {
  const size_t at = out.rfind("\nhttp://") == std::string::npos ? 0 : out.rfind("\nhttp://") + 1;
  const size_t end = out.find('\n', at);
  // The code is everything after the address line's newline, up to the end of what was read.
  return {out.substr(at, end - at), out.substr(end + 1)};
}

class CliServe : public ::testing::Test {
 protected:
  test::TempDir dir_;
};

TEST_F(CliServe, ServeOnlyPrintsTheAddressAndItsCodeAndServesUntilInterrupted) {
  const std::string first = dir_.File("first clip.mp4");
  const std::string second = dir_.File("second.mp4");
  // Two clips: one from the "mp4" preset, whose length the page must show as 0:02, and a
  // one-second x264 clip.
  fixtures::MakeClip(first, fixtures::Preset("mp4"));
  fixtures::MakeClip(second, {.container = "mp4", .video_codec = "libx264", .seconds = 1.0});
  TCliProcess cli({"--serve-only", "--bind", "127.0.0.1", first, second}, dir_.File("err.txt"));
  // The address, then the code: 21 modules or more plus the border, two rows to a line.
  const std::string out = cli.ReadUntilAddress(14, 30s);
  const auto [address, code] = AddressAndCode(out);
  ASSERT_TRUE(address.starts_with("http://127.0.0.1:")) << out;
  ASSERT_TRUE(address.ends_with("/")) << address;

  // The printed half-block code is made into a picture and decoded. It must read back exactly as
  // the address line, including the trailing slash.
  if (test::ZbarAvailable()) {
    EXPECT_EQ(test::ReadQrCode(test::HalfBlocksPicture(code, 4)), address);
  }
  const test::TFetchResult page = test::Fetch(address);
  EXPECT_EQ(page.Status, 200);
  EXPECT_NE(page.Body.find("first clip.mp4"), std::string::npos);
  EXPECT_NE(page.Body.find("second.mp4"), std::string::npos);
  EXPECT_NE(page.Body.find("0:02"), std::string::npos) << "the first clip's duration";
  // Files are numbered in command-line order, so play/1 is `second`.
  const test::TFetchResult file = test::Fetch(address + "play/1");
  EXPECT_EQ(file.Status, 200);
  EXPECT_TRUE(file.Body == test::ReadFile(second));
  const test::TFetchResult picture = test::Fetch(address + "picture/0");
  EXPECT_EQ(picture.Status, 200);
  // FF D8 is the start-of-image marker that every JPEG begins with.
  EXPECT_TRUE(picture.Body.starts_with("\xff\xd8")) << "a JPEG picture";

  // SIGINT must end the server with exit code 0. After that, a fetch to the same address must fail
  // to connect.
  EXPECT_EQ(cli.Interrupt(10s), 0);
  EXPECT_NE(test::Fetch(address, {.TimeoutMs = 2000}).Code, CURLE_OK) << "the server has gone";
}

TEST_F(CliServe, ServeConvertsThenServesTheOutput) {
  const std::string input = dir_.File("talk.mkv");
  fixtures::MakeClip(input, {.container = "mkv",
                             .video_codec = "mpeg4",
                             .audio_codec = "aac",
                             .width = 160,
                             .height = 120,
                             .seconds = 1.0});
  TCliProcess cli({"--serve", "--bind", "127.0.0.1", input}, dir_.File("err.txt"));
  // Conversion runs before the address is printed, hence the long limit. Zero further lines are
  // needed because no code is read here.
  const std::string out = cli.ReadUntilAddress(0, 120s);
  std::istringstream lines(out);
  std::string output, address;
  // In --serve mode the first line is the converted file's path and the second is the address.
  std::getline(lines, output);
  std::getline(lines, address);
  ASSERT_TRUE(address.starts_with("http://127.0.0.1:"))
      << out << test::ReadFile(dir_.File("err.txt"));
  ASSERT_TRUE(std::filesystem::exists(output)) << output;
  const test::TFetchResult page = test::Fetch(address);
  EXPECT_NE(page.Body.find(std::filesystem::path(output).filename().string()), std::string::npos);
  // save/0 must give the converted output's bytes, not the input's.
  const test::TFetchResult file = test::Fetch(address + "save/0");
  EXPECT_EQ(file.Status, 200);
  EXPECT_TRUE(file.Body == test::ReadFile(output)) << "the converted file";
  EXPECT_EQ(cli.Interrupt(10s), 0);
}

TEST_F(CliServe, RefusesWhatCannotBeServed) {
  const std::string mkv = dir_.File("clip.mkv");
  fixtures::MakeClip(mkv, {.container = "mkv", .video_codec = "mpeg4", .seconds = 0.5});
  const std::string text = dir_.File("notes.mp4");
  test::WriteFile(text, "not a video");
  const std::string mp4 = dir_.File("ok.mp4");
  fixtures::MakeClip(mp4, {.container = "mp4", .video_codec = "mpeg4", .seconds = 0.5});
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string message;
  };
  const Case cases[] = {
      {{"--serve-only", "--bind", "127.0.0.1", mkv}, 2, "not a finished MP4 video"},
      {{"--serve-only", "--bind", "127.0.0.1", text}, 2, "cannot be read"},
      {{"--serve-only", "--bind", "127.0.0.1", dir_.File("missing.mp4")}, 2, "not a file"},
      {{"--serve-only"}, 2, "Usage"},
      {{"--serve-only", "--port", "70000", mp4}, 2, "--port needs a number from 0 to 65535"},
      {{"--serve-only", "--serve-minutes", "0", mp4}, 2, "--serve-minutes needs a number"},
      {{"--serve-only", "--bind", "300.1.1.1", mp4}, 1, "Not an IPv4 address"},
      {{"--serve-only", "--bind", "192.0.2.1", mp4}, 1, "Cannot listen on 192.0.2.1"},
  };
  // Each case waits up to 20 s for an address. A refused run usually exits at once, which closes
  // its output and ends the wait early.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    TCliProcess cli(c.args, dir_.File("err.txt"));
    const std::string out = cli.ReadUntilAddress(0, 20s);
    EXPECT_EQ(out.find("http://"), std::string::npos);
    // The child has normally exited on its own by now. waitpid still collects its status, so the
    // signal only matters if it is still running. Argument and file problems give 2, while address
    // and listen failures give 1.
    EXPECT_EQ(cli.Interrupt(5s), c.exit_code);
    EXPECT_NE(test::ReadFile(dir_.File("err.txt")).find(c.message), std::string::npos)
        << test::ReadFile(dir_.File("err.txt"));
  }
}

}  // namespace
}  // namespace trelvix
