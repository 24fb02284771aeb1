// The window under a Wayland compositor (weston, headless, on a private socket), at a scale of 2:
// the skin is drawn translucent outside the window's shape (a mask there only limits where clicks
// go), sharp at the window's pixel ratio, and a conversion runs through the window as under X.
// No pointer can be injected into a headless compositor, so clicks are Qt's own events.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "app/image_control.h"
#include "app/widgets/skin.h"
#include "runtime/application.h"
#include "runtime/main_thread.h"
#include "support/temp_dir.h"
#include "window_harness.h"

extern char** environ;

namespace trelvix::app::testing {
namespace {

namespace fs = std::filesystem;

// Why the compositor could not be used; empty when it runs.
std::string g_no_compositor;

class WaylandWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!g_no_compositor.empty()) GTEST_SKIP() << g_no_compositor;
    ASSERT_EQ(QGuiApplication::platformName(), "wayland");
  }
  test::TempDir dir_;
};

TEST_F(WaylandWindow, TheSkinIsTranslucentOutsideItsShapeAndSharpAtTheWindowsScale) {
  WindowPair w;
  TfrmMain& m = w.main();
  ASSERT_TRUE(WaitFor([&] { return m.windowHandle() && m.windowHandle()->isExposed(); }, 10000));
  const qreal dpr = m.devicePixelRatioF();
  EXPECT_EQ(dpr, 2.0);
  EXPECT_TRUE(m.testAttribute(Qt::WA_TranslucentBackground));
  // The background is drawn for the window's ratio, not scaled up from a 1x picture.
  EXPECT_EQ(m.ImageBgn->Picture().devicePixelRatio(), dpr);
  EXPECT_EQ(m.ImageBgn->Picture().width(), qRound(skin::kBackgroundWidth * dpr));

  const QImage grab = m.grab().toImage().convertToFormat(QImage::Format_ARGB32);
  ASSERT_EQ(grab.width(), qRound(m.width() * dpr));
  // The rounded corners are transparent, not the key colour or black; the body is opaque.
  for (const QPoint corner :
       {QPoint(0, 0), QPoint(grab.width() - 1, 0), QPoint(0, grab.height() - 1),
        QPoint(grab.width() - 1, grab.height() - 1)})
    EXPECT_EQ(qAlpha(grab.pixel(corner)), 0) << corner.x() << "," << corner.y();
  EXPECT_EQ(qAlpha(grab.pixel(grab.width() / 2, grab.height() / 2)), 255);
  grab.save(QString::fromStdString(dir_.File("wayland-window.png")));
  if (const char* keep = std::getenv("TRELVIX_KEEP_PICTURES"))
    grab.save(QString::fromUtf8(keep) + QStringLiteral("/wayland-window.png"));
}

TEST_F(WaylandWindow, AConversionStartedInTheWindowEndsWithTheFile) {
  const std::string clip = dir_.File("walk.mkv");
  fixtures::MakeClip(clip, SmallClip(2.0));
  WindowPair w({QString::fromStdString(clip)});
  TfrmMain& m = w.main();
  ASSERT_TRUE(WaitFor([&] { return m.btnStartConvert->isEnabled(); }));
  Click(m.btnStartConvert);
  ASSERT_TRUE(WaitFor([&] { return m.Presenter().State() == TWindowState::wsFinished; }, 60000))
      << m.Presenter().Status().Text.toStdString();
  const std::string out = dir_.File("walk_(Trelvix)_iphone.mp4");
  ASSERT_TRUE(fs::exists(out));
  EXPECT_EQ(fixtures::DecodeVideoFrames(out).size(), 50u);
}

// Starts weston on a private socket; returns its pid, or -1 with the reason in g_no_compositor.
pid_t StartCompositor(const std::string& runtime_dir, const std::string& log) {
  if (std::system("command -v weston >/dev/null 2>&1") != 0) {
    g_no_compositor = "weston is not installed";
    return -1;
  }
  setenv("XDG_RUNTIME_DIR", runtime_dir.c_str(), 1);
  const std::string socket = "trelvix-test-" + std::to_string(getpid());
  std::vector<std::string> args = {"weston", "--backend=headless-backend.so", "--socket=" + socket,
                                   "--idle-time=0", "--log=" + log};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, "weston", nullptr, nullptr, argv.data(), environ) != 0) {
    g_no_compositor = "weston could not be started";
    return -1;
  }
  const fs::path socket_path = fs::path(runtime_dir) / socket;
  for (int i = 0; i < 100 && !fs::exists(socket_path); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (!fs::exists(socket_path)) {
    g_no_compositor = "weston did not open its socket (see " + log + ")";
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return -1;
  }
  setenv("WAYLAND_DISPLAY", socket.c_str(), 1);
  return pid;
}

}  // namespace
}  // namespace trelvix::app::testing

int main(int argc, char** argv) {
  using namespace trelvix;
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the tests (as CTest does when it collects them) needs no compositor.
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  test::TempDir config;
  test::TempDir runtime_dir;
  std::filesystem::permissions(runtime_dir.path(), std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace);
  setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
  setenv("TRELVIX_UPDATE_HOST", "127.0.0.1:9", 1);  // discard port: nothing listens
  const pid_t compositor =
      app::testing::StartCompositor(runtime_dir.path(), runtime_dir.File("weston.log"));
  int result = 0;
  {
    // Without a compositor the tests skip; the application still needs a platform.
    setenv("QT_QPA_PLATFORM", compositor > 0 ? "wayland" : "offscreen", 1);
    setenv("QT_SCALE_FACTOR", "2", 1);
    QApplication app(argc, argv);
    runtime::SetMainThread();
    runtime::ConnectMainThreadQueueToEventLoop();
    result = RUN_ALL_TESTS();
  }
  if (compositor > 0) {
    kill(compositor, SIGTERM);
    waitpid(compositor, nullptr, 0);
  }
  return result;
}
