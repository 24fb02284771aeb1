// The program as a user runs it: trelvix-iphone under a private X server with a clip as its
// argument, real pointer clicks by xdotool, pictures of the window taken while it converts and
// after, and the finished file read back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/fixtures.h"
#include "serve/http_fetch.h"
#include "serve/zbar_reader.h"
#include "support/temp_dir.h"

extern char** environ;

namespace trelvix::app::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The centres of the window's buttons (window coordinates).
constexpr int kStartX = 32 + 210 / 2, kStartY = 303 + 40 / 2;
constexpr int kCloseX = 216 + 27 / 2, kCloseY = 378 + 39 / 2;
constexpr int kPhoneX = 116 + 27 / 2, kPhoneY = 378 + 39 / 2;

std::string Run(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[256];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const std::string& log) {
  std::vector<char*> a, e;
  for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
  a.push_back(nullptr);
  for (const auto& s : env) e.push_back(const_cast<char*>(s.c_str()));
  e.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  pid_t pid = -1;
  if (posix_spawnp(&pid, a[0], &fa, nullptr, a.data(), e.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

// Waits for the process to end; its exit status, or -1 when it is still running after timeout.
int WaitExit(pid_t pid, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    std::this_thread::sleep_for(50ms);
  }
  return -1;
}

class X11Session {
 public:
  X11Session() {
    // The server picks a free display number itself and writes it to a pipe (-displayfd), so
    // tests and other programs starting servers at the same time never share one.
    int fds[2];
    if (pipe(fds) != 0) return;
    std::vector<char*> argv;
    std::vector<std::string> args = {"Xvfb", "-displayfd",  "3",         "-screen",
                                     "0",    "1280x800x24", "-nolisten", "tcp"};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string path = "PATH=" + std::string(getenv("PATH"));
    char* envp[] = {path.data(), nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    const std::string log = dir_.File("xvfb.log");
    posix_spawn_file_actions_addopen(&fa, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 3);
    if (posix_spawnp(&server_, "Xvfb", &fa, nullptr, argv.data(), envp) != 0) server_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    std::string number;
    char c;
    while (server_ > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
    for (int i = 0; i < 100 && !display_.empty() && !Ready(); ++i)
      std::this_thread::sleep_for(100ms);
  }
  ~X11Session() {
    if (server_ > 0) {
      kill(server_, SIGTERM);
      WaitExit(server_, 5s);
    }
  }
  bool Ready() const {
    return std::system(("DISPLAY=" + display_ + " xdpyinfo >/dev/null 2>&1").c_str()) == 0;
  }
  const std::string& Display() const { return display_; }
  std::string X(const std::string& cmd) const { return Run("DISPLAY=" + display_ + " " + cmd); }

 private:
  test::TempDir dir_;
  std::string display_;
  pid_t server_ = -1;
};

std::string ScreenshotDir() {
  const char* bin = getenv("TRELVIX_TEST_BINARY_DIR");
  const fs::path dir = fs::path(bin ? bin : ".") / "screenshots" / "window";
  fs::create_directories(dir);
  return dir.string();
}

class WindowX11Test : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(x_.Ready()) << "Xvfb did not start"; }

  pid_t StartProgram(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {TRELVIX_WINDOW_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    const std::vector<std::string> env = {
        "DISPLAY=" + x_.Display(),
        "PATH=" + std::string(getenv("PATH")),
        "HOME=" + config_.path().string(),
        "XDG_CONFIG_HOME=" + config_.path().string(),
        "XDG_RUNTIME_DIR=" + config_.path().string(),
        "TRELVIX_UPDATE_HOST=127.0.0.1:9",
        "TRELVIX_SERVE_BIND=127.0.0.1",
        "SDL_AUDIODRIVER=dummy",
        "QT_QPA_PLATFORM=xcb",
        "LANG=en_US.UTF-8",
    };
    program_ = Spawn(argv, env, dir_.File("program.log"));
    return program_;
  }
  // The program's visible window, empty when none appeared.
  std::string WindowId() {
    for (int i = 0; i < 100; ++i) {
      const std::string id =
          x_.X("xdotool search --onlyvisible --pid " + std::to_string(program_) + " | head -n1");
      if (!id.empty()) return id;
      std::this_thread::sleep_for(200ms);
    }
    return {};
  }
  void ClickAt(const std::string& wid, int x, int y) {
    x_.X("xdotool mousemove --window " + wid + " " + std::to_string(x) + " " + std::to_string(y) +
         " sleep 0.2 click 1");
  }
  // A picture of the window's rectangle, saved under the build folder; null when it failed.
  QImage Shot(const std::string& wid, const std::string& name) {
    const std::string geometry =
        x_.X("xwininfo -id " + wid +
             " | awk '/Absolute upper-left X:/{x=$4} /Absolute upper-left Y:/{y=$4} /Width:/{w=$2} "
             "/Height:/{h=$2} END{print w\"x\"h\"+\"x\"+\"y}'");
    const std::string file = ScreenshotDir() + "/" + name + ".png";
    x_.X("import -window root -crop " + geometry + " +repage " + file);
    return QImage(QString::fromStdString(file));
  }
  void TearDown() override {
    if (program_ > 0 && WaitExit(program_, 0ms) < 0) {
      kill(program_, SIGKILL);
      WaitExit(program_, 5s);
    }
  }

  test::TempDir dir_, config_;
  X11Session x_;
  pid_t program_ = -1;
};

bool Finished(const std::string& output, int64_t min_duration_us) {
  try {
    const fixtures::MediaSummary s = fixtures::ProbeFile(output);
    return s.Video() && s.duration_us >= min_duration_us;
  } catch (const std::exception&) {
    return false;
  }
}

TEST_F(WindowX11Test, AClickOnConvertMakesTheIPhoneFile) {
  const std::string clip = dir_.File("holiday.mkv");
  fixtures::ClipSpec spec = fixtures::Preset("mkv");
  spec.seconds = 120;  // long enough to be seen converting for several seconds
  spec.width = 640;
  spec.height = 360;
  fixtures::MakeClip(clip, spec);
  const std::string output = dir_.File("holiday_(Trelvix)_iphone.mp4");

  ASSERT_GT(StartProgram({clip}), 0);
  const std::string wid = WindowId();
  ASSERT_FALSE(wid.empty()) << "no window appeared";
  std::this_thread::sleep_for(1500ms);
  const QImage loaded = Shot(wid, "1-loaded");
  ASSERT_FALSE(loaded.isNull());
  EXPECT_EQ(loaded.size(), QSize(271, 500));

  ClickAt(wid, kStartX, kStartY);
  // Pictures every half second until the file is finished. While converting, the orange Pause
  // bar stands where Convert was, the percentage rises, the remaining time shows after two
  // statistics ticks and the preview frames move.
  const auto converting = [](const QImage& shot) {
    const QColor c = shot.pixelColor(60, kStartY + 7);  // left of the Pause label
    return c.red() > 200 && c.green() > 120 && c.green() < 200 && c.blue() < 100;
  };
  const auto clicked = std::chrono::steady_clock::now();
  const auto end = clicked + 180s;
  std::vector<QImage> during;
  QImage late;  // the last picture while converting, once the estimate can show
  while (!Finished(output, 119'000'000) && std::chrono::steady_clock::now() < end) {
    const QImage shot = Shot(wid, "converting-now");
    if (!shot.isNull() && converting(shot)) {
      during.push_back(shot);
      if (std::chrono::steady_clock::now() - clicked > 7s) late = shot;
    }
    std::this_thread::sleep_for(500ms);
  }
  ASSERT_GE(during.size(), 2u) << "the window was not seen converting";
  during.front().save(QString::fromStdString(ScreenshotDir() + "/2-converting.png"));
  (late.isNull() ? during.back() : late)
      .save(QString::fromStdString(ScreenshotDir() + "/3-converting-later.png"));
  const QRect preview(25, 96, 223, 128);
  EXPECT_NE(during.front().copy(preview), during.back().copy(preview))
      << "the preview frames do not move";
  std::this_thread::sleep_for(1s);
  const QImage done = Shot(wid, "4-finished");
  const fixtures::MediaSummary s = fixtures::ProbeFile(output);
  ASSERT_NE(s.Video(), nullptr);
  EXPECT_EQ(s.Video()->width, 480);
  EXPECT_EQ(s.Video()->height, 320);
  EXPECT_EQ(s.Video()->codec, "h264");
  ASSERT_NE(s.Audio(), nullptr);
  EXPECT_EQ(s.Audio()->codec, "aac");
  EXPECT_NEAR(s.duration_us, 120'000'000, 200'000);

  // The close button ends the program.
  ClickAt(wid, kCloseX, kCloseY);
  EXPECT_EQ(WaitExit(program_, 20s), 0);
  program_ = -1;
}

// Logging out sends SIGTERM: the conversion is stopped as by the Stop button, its file
// finalised and given its final name, and the program ends. No file that does not play ever
// carries the final name.
TEST_F(WindowX11Test, SigtermDuringAConversionLeavesOnlyAFileThatPlays) {
  const std::string clip = dir_.File("logout.mkv");
  fixtures::ClipSpec spec = fixtures::Preset("mkv");
  spec.seconds = 60;
  fixtures::MakeClip(clip, spec);
  const std::string output = dir_.File("logout_(Trelvix)_iphone.mp4");
  const std::string work = dir_.File(".logout_(Trelvix)_iphone.mp4.part");

  ASSERT_GT(StartProgram({"--no-update-check", clip}), 0);
  const std::string wid = WindowId();
  ASSERT_FALSE(wid.empty()) << "no window appeared";
  std::this_thread::sleep_for(1500ms);
  ClickAt(wid, kStartX, kStartY);
  const auto end = std::chrono::steady_clock::now() + 60s;
  bool final_seen_early = false;
  std::error_code ec;
  while (std::chrono::steady_clock::now() < end && fs::file_size(work, ec) < 200'000) {
    final_seen_early = final_seen_early || fs::exists(output);
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_GE(fs::file_size(work, ec), 200'000u) << "the conversion did not start";
  EXPECT_FALSE(final_seen_early) << "the unfinished file carried the final name";
  Shot(wid, "5-before-sigterm");
  kill(program_, SIGTERM);
  EXPECT_EQ(WaitExit(program_, 30s), 0);
  program_ = -1;
  EXPECT_FALSE(fs::exists(work));
  ASSERT_TRUE(fs::exists(output));
  const fixtures::MediaSummary s = fixtures::ProbeFile(output);  // it plays: index written
  ASSERT_NE(s.Video(), nullptr);
  EXPECT_GT(s.duration_us, 0);
  EXPECT_LT(s.duration_us, 60'000'000);
}

// After a conversion the phone button shows a QR code over the preview; read from a picture of
// the screen, it is the address the program's server answers on, with the converted file on its
// page. A second click hides the code; closing the window stops the server.
TEST_F(WindowX11Test, ThePhoneCodeOnTheScreenOpensThePageOfTheConvertedFile) {
  if (!test::ZbarAvailable()) GTEST_SKIP() << "zbarimg (zbar-tools) is not installed";
  const std::string clip = dir_.File("beach.mkv");
  fixtures::ClipSpec spec = fixtures::Preset("mkv");
  spec.seconds = 2;
  fixtures::MakeClip(clip, spec);
  const std::string output = dir_.File("beach_(Trelvix)_iphone.mp4");

  ASSERT_GT(StartProgram({clip}), 0);
  const std::string wid = WindowId();
  ASSERT_FALSE(wid.empty()) << "no window appeared";
  std::this_thread::sleep_for(1500ms);
  ClickAt(wid, kPhoneX, kPhoneY);  // disabled before a conversion: nothing happens
  std::this_thread::sleep_for(500ms);
  EXPECT_FALSE(test::ReadQrCode(Shot(wid, "phone-0-disabled")));

  ClickAt(wid, kStartX, kStartY);
  const auto end = std::chrono::steady_clock::now() + 60s;
  while (!Finished(output, 1'900'000) && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(Finished(output, 1'900'000));
  std::this_thread::sleep_for(1s);

  ClickAt(wid, kPhoneX, kPhoneY);
  std::this_thread::sleep_for(1s);
  const QImage shown = Shot(wid, "phone-1-code");
  const std::optional<std::string> address = test::ReadQrCode(shown);
  ASSERT_TRUE(address) << "no code read from the screen";
  EXPECT_TRUE(address->starts_with("http://127.0.0.1:")) << *address;
  const test::TFetchResult page = test::Fetch(*address);
  EXPECT_EQ(page.Status, 200);
  EXPECT_NE(page.Body.find("beach_(Trelvix)_iphone.mp4"), std::string::npos) << page.Body;
  const test::TFetchResult file = test::Fetch(*address + "save/0");
  EXPECT_EQ(file.Status, 200);
  EXPECT_TRUE(file.Body == test::ReadFile(output));

  ClickAt(wid, kPhoneX, kPhoneY);
  std::this_thread::sleep_for(1s);
  EXPECT_FALSE(test::ReadQrCode(Shot(wid, "phone-2-hidden"))) << "the code is hidden again";
  EXPECT_EQ(test::Fetch(*address).Status, 200) << "serving goes on while the code is hidden";

  ClickAt(wid, kCloseX, kCloseY);
  EXPECT_EQ(WaitExit(program_, 20s), 0);
  program_ = -1;
  EXPECT_NE(test::Fetch(*address, {.TimeoutMs = 2000}).Code, CURLE_OK) << "the server has gone";
}

// "Open with" on more files while the window runs: the second start hands them over to the
// running window and ends; the window queues them (and keeps them for its next start). A start
// without files only brings the window to the front.
TEST_F(WindowX11Test, ASecondStartHandsItsFilesToTheRunningWindow) {
  fixtures::ClipSpec spec = fixtures::Preset("mkv");
  spec.seconds = 0.5;
  const std::string a = dir_.File("a.mkv"), b = dir_.File("b.mkv"), c = dir_.File("c d.mkv");
  for (const std::string& f : {a, b, c}) fixtures::MakeClip(f, spec);
  ASSERT_GT(StartProgram({a}), 0);
  const pid_t first = program_;
  const std::string wid = WindowId();
  ASSERT_FALSE(wid.empty()) << "no window appeared";

  const pid_t second = StartProgram({b, c});
  ASSERT_GT(second, 0);
  EXPECT_EQ(WaitExit(second, 15s), 0) << test::ReadFile(dir_.File("program.log"));
  const pid_t third = StartProgram({});
  ASSERT_GT(third, 0);
  EXPECT_EQ(WaitExit(third, 15s), 0);
  program_ = first;
  ASSERT_EQ(WaitExit(first, 0ms), -1) << "the first window ended";

  // The queue is kept in the settings as it changes.
  const std::string settings = (config_.path() / "Trelvix" / "registry.ini").string();
  std::string kept;
  for (int i = 0; i < 50 && kept.find("c d.mkv") == std::string::npos; ++i) {
    std::this_thread::sleep_for(200ms);
    kept = fs::exists(settings) ? test::ReadFile(settings) : "";
  }
  EXPECT_NE(kept.find(b), std::string::npos) << kept;
  EXPECT_NE(kept.find(c), std::string::npos) << kept;
  EXPECT_EQ(kept.find(a), std::string::npos) << "the loaded file is not queued";
  // One window only, showing the queue over the screen area.
  EXPECT_EQ(x_.X("xdotool search --onlyvisible --name TrelvixToiPhone | wc -l"), "1");
  const QImage shot = Shot(wid, "5-queue-handed-over");
  ASSERT_FALSE(shot.isNull());
  EXPECT_NE(shot.copy(QRect(25, 96, 223, 16)), shot.copy(QRect(25, 208, 223, 16)))
      << "no queue rows on the screen area";
}

}  // namespace
}  // namespace trelvix::app::testing
