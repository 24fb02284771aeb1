// HD benchmark: the headless converter copying a 1080p H.264 file that an iPhone plays, against
// re-encoding the same file (--no-copy), paired runs side by side, with wall time and the peak
// memory of each run.
//
//   trelvix-hd-bench CLI [seconds] [runs]
//
// CLI is the trelvix-iphone-cli program. The clip (1920x1080, 30 fps, H.264 + AAC, `seconds`
// long, default 10) is made with the test-media generator in a temporary folder. Prints the
// median of `runs` (default 3) paired runs and their ratio.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/fixtures.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Run {
  double seconds = 0;
  long peak_kb = 0;
  int status = -1;
};

// Runs the converter once, its output going to a fresh name, and removes the output.
Run Convert(const std::string& cli, const std::string& input, bool copy) {
  std::vector<std::string> args = {cli, "--quality", "hd", "--log-level", "quiet"};
  if (!copy) args.push_back("--no-copy");
  args.push_back(input);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  Run r;
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, cli.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.peak_kb = usage.ru_maxrss;
  }
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  posix_spawn_file_actions_destroy(&actions);
  const fs::path in(input);
  for (const auto& e : fs::directory_iterator(in.parent_path()))
    if (e.path().filename().string().ends_with("_iphone.mp4")) fs::remove(e.path());
  return r;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s CLI [seconds] [runs]\n", argv[0]);
    return 2;
  }
  const std::string cli = argv[1];
  const double seconds = argc > 2 ? std::atof(argv[2]) : 10.0;
  const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
  const fs::path dir = fs::temp_directory_path() / ("trelvix-hd-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string input = (dir / "film.mkv").string();
  trelvix::fixtures::MakeClip(input, {.container = "mkv",
                                      .video_codec = "libx264",
                                      .audio_codec = "aac",
                                      .width = 1920,
                                      .height = 1080,
                                      .fps = {30, 1},
                                      .seconds = seconds,
                                      .threads = 0});
  std::vector<double> copy_s, encode_s;
  long copy_kb = 0, encode_kb = 0;
  for (int i = 0; i < runs; ++i) {
    const Run c = Convert(cli, input, true);
    const Run e = Convert(cli, input, false);
    if (c.status != 0 || e.status != 0) {
      std::fprintf(stderr, "a conversion failed (copy %d, re-encode %d)\n", c.status, e.status);
      fs::remove_all(dir);
      return 1;
    }
    copy_s.push_back(c.seconds);
    encode_s.push_back(e.seconds);
    copy_kb = std::max(copy_kb, c.peak_kb);
    encode_kb = std::max(encode_kb, e.peak_kb);
    std::printf("run %d: copy %.2f s, re-encode %.2f s\n", i + 1, c.seconds, e.seconds);
  }
  const double c = Median(copy_s), e = Median(encode_s);
  std::printf(
      "1080p30 H.264 %.0f s, median of %d: copy %.2f s (peak %ld MB), re-encode %.2f s "
      "(peak %ld MB); copying is %.1fx faster\n",
      seconds, runs, c, copy_kb / 1024, e, encode_kb / 1024, e / c);
  fs::remove_all(dir);
  return 0;
}
