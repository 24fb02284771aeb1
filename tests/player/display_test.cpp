// What the surface shows: aspect and letterboxing, vertical flip, the video hook, the host
// widget and the picture that CurrentFrame hands out.
#include <gtest/gtest.h>

#include <algorithm>

#include <QApplication>
#include <QWidget>
#include <stdexcept>

#include "player/player_messages.h"
#include "player/player_test_util.h"

namespace trelvix::player::testing {
namespace {

// Builds one QApplication on the first call and hands back the same one afterwards. QApplication
// keeps references to argc and argv for as long as it lives, so both are static. QWidget-based
// tests must call this before making any widget.
QApplication* WidgetsApp() {
  static int argc = 1;
  static char name[] = "player_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);  // lives until the process ends
  return app;
}

// Reads the frame number bottom-up. It starts at the last scanline and passes a negative stride,
// so a picture that was drawn upside down reads as upright. The 32 assumes a 32-bit image such as
// the RGB32 surface snapshot.
int FlippedFrameNumber(const QImage& img) {
  const uint8_t* last =
      img.constBits() + static_cast<ptrdiff_t>(img.height() - 1) * img.bytesPerLine();
  return fixtures::ReadFrameNumberRGB(last, -static_cast<int>(img.bytesPerLine()), 32, img.width(),
                                      img.height());
}

class DisplayTest : public ::testing::Test {
 protected:
  // Each test gets its own temp dir holding a two-second small clip. Audio goes to the dummy
  // device, so no sound hardware is needed.
  void SetUp() override {
    LoadLibraries();
    UseDummyAudio();
    clip_ = dir_.File("clip.mkv");
    fixtures::MakeClip(clip_, SmallClip(2.0));
  }
  test::TempDir dir_;
  test::LogCapture log_;
  std::string clip_;
};

// aspect 0 keeps the clip's own shape, -1 stretches to fill the surface, and a positive value
// forces that width/height ratio. picture is the rectangle the image should occupy inside the
// surface.
struct AspectCase {
  const char* name;
  float aspect;
  int surface_w, surface_h;
  QRect picture;
};

class AspectTest : public DisplayTest, public ::testing::WithParamInterface<AspectCase> {};

// The clip is 320x240 (4:3), so each expected rectangle follows from the surface and aspect. For
// "Own" on 640x240 the height is 240, the width is 320, and x = (640-320)/2 = 160. For "Pillarbox"
// at 2.0 the width is 480 and x = 80. For "Letterbox" on 320x240 the height is 320/2 = 160 and y =
// 40.
TEST_P(AspectTest, ThePictureFillsFitsOrIsLetterboxed) {
  const AspectCase c = GetParam();
  TFFPlayer player;
  player.SetScreenWidth(c.surface_w);
  player.SetScreenHeight(c.surface_h);
  player.SetAspectRatio(c.aspect);
  ASSERT_TRUE(player.Open(clip_, nullptr, true)) << player.LastErrMsg();
  QImage img;
  // Waits until a snapshot exists and a picture area can be found in it; the first snapshots may
  // still be blank.
  ASSERT_TRUE(PumpUntil([&] {
    img = player.Surface().Snapshot();
    return !img.isNull() && !PictureRect(img).isEmpty();
  }));
  EXPECT_EQ(img.size(), QSize(c.surface_w, c.surface_h));
  const QRect r = PictureRect(img);
  EXPECT_EQ(r, c.picture);
  // A readable frame number inside the rectangle shows that the rectangle holds the scaled picture
  // and not just some non-black area.
  EXPECT_GE(SurfaceFrameNumber(img, r.x(), r.y(), r.width(), r.height()), 0);
  player.Stop(true);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AspectTest,
    ::testing::Values(AspectCase{"Own", 0.0f, 640, 240, QRect(160, 0, 320, 240)},
                      AspectCase{"Stretched", -1.0f, 640, 240, QRect(0, 0, 640, 240)},
                      AspectCase{"Pillarbox", 2.0f, 640, 240, QRect(80, 0, 480, 240)},
                      AspectCase{"Letterbox", 2.0f, 320, 240, QRect(0, 40, 320, 160)}),
    [](const ::testing::TestParamInfo<AspectCase>& info) { return std::string(info.param.name); });

// An HD picture without a stated matrix is BT.709, as HD video is made; BT.601 would give a
// red of 213 and a green of 66 for this colour.
TEST_F(DisplayTest, HDVideoIsShownWithTheBT709Matrix) {
  // The sample is taken at (960,540), the centre of the painted bottom-right quarter. With BT.709
  // limited range, Y=100, U=60 and V=200 give R ≈ 1.164*84 + 1.793*72 ≈ 227, G ≈ 97.8 + 0.213*68 -
  // 0.533*72 ≈ 74, and B clamped to 0.
  fixtures::ClipSpec spec = SmallClip(0.12);
  spec.audio_codec.clear();
  spec.width = 1280;
  spec.height = 720;
  // Luma is filled over rows 360..719 and columns 640..1279. The chroma planes have half
  // resolution, so rows 180..359 and columns 320..639 cover the same quarter.
  spec.paint = [](AVFrame* f, int64_t) {
    for (int y = 360; y < 720; ++y) std::fill_n(f->data[0] + y * f->linesize[0] + 640, 640, 100);
    for (int y = 180; y < 360; ++y) {
      std::fill_n(f->data[1] + y * f->linesize[1] + 320, 320, 60);
      std::fill_n(f->data[2] + y * f->linesize[2] + 320, 320, 200);
    }
  };
  const std::string clip = dir_.File("hd.mkv");
  fixtures::MakeClip(clip, spec);
  TFFPlayer player;
  ASSERT_TRUE(player.Open(clip, nullptr, true)) << player.LastErrMsg();
  QRgb c = 0;
  ASSERT_TRUE(PumpUntil([&] {
    const QImage img = player.Surface().Snapshot();
    if (img.width() != 1280 || img.height() != 720) return false;
    c = img.pixel(960, 540);
    // A red above 24 shows that the painted colour has reached the surface; earlier snapshots may
    // not hold it yet.
    return qRed(c) > 24;
  }));
  EXPECT_NEAR(qRed(c), 227, 5);
  EXPECT_NEAR(qGreen(c), 74, 5);
  EXPECT_LE(qBlue(c), 5);
  player.Stop(true);
}

TEST_F(DisplayTest, ChangingTheAspectWhilePlayingRedrawsThePicture) {
  TFFPlayer player;
  player.SetScreenWidth(640);
  player.SetScreenHeight(240);
  ASSERT_TRUE(player.Open(clip_, nullptr, true)) << player.LastErrMsg();
  // The default aspect on a 640x240 surface gives the clip's own 320-wide picture, as in the "Own"
  // case. Setting -1 must redraw it to the full 640 without reopening.
  ASSERT_TRUE(PumpUntil([&] { return PictureRect(player.Surface().Snapshot()).width() == 320; }));
  player.SetAspectRatio(-1.0f);
  ASSERT_TRUE(PumpUntil([&] { return PictureRect(player.Surface().Snapshot()).width() == 640; }));
  player.Stop(true);
}

TEST_F(DisplayTest, VerticalFlipShowsThePictureUpsideDownAndSoDoesTheHook) {
  TFFPlayer player;
  // -2 means the hook has not run yet; the wait on hook_flipped relies on this.
  std::atomic<int> hook_plain{-2}, hook_flipped{-2};
  player.SetVideoHook(true);
  player.SetOnVideoHook([&](TObject*, runtime::TBitmap* bmp, int64_t pts, bool& update) {
    if (pts != 0) return;  // the first picture, frame 0
    const int stride = bmp->BytesPerLine();
    // Both readings use 24 bits per pixel, the bitmap depth these tests assume when no depth is
    // chosen. Only the bottom-up reading should find frame 0 if the hook's bitmap is flipped as
    // well.
    hook_plain = fixtures::ReadFrameNumberRGB(bmp->Bits(), stride, 24, bmp->Width(), bmp->Height());
    hook_flipped = fixtures::ReadFrameNumberRGB(bmp->ScanLine(bmp->Height() - 1), -stride, 24,
                                                bmp->Width(), bmp->Height());
    update = false;
  });
  player.SetVerticalFlip(true);
  ASSERT_TRUE(player.Open(clip_, nullptr, true)) << player.LastErrMsg();
  QImage img;
  int flipped = -1;
  ASSERT_TRUE(PumpUntil([&] {
    img = player.Surface().Snapshot();
    // A null snapshot counts as not found. Any frame number of 0 or more means the surface reads
    // correctly bottom-up.
    flipped = img.isNull() ? -1 : FlippedFrameNumber(img);
    return flipped >= 0;
  }));
  EXPECT_LE(flipped, 1);  // opened paused: the first or second picture
  // Reading the same image top-down must not give that number, which proves the picture really is
  // upside down.
  EXPECT_NE(SurfaceFrameNumber(img), flipped);
  ASSERT_TRUE(PumpUntil([&] { return hook_flipped != -2; }));
  EXPECT_EQ(hook_flipped, 0);
  EXPECT_NE(hook_plain, 0);
  player.Stop(true);
}

// The hook paints pattern 999 over every bitmap and leaves update as it is. 999 must then appear
// on the surface and in CurrentFrame, which shows the hook's drawing is what gets shown.
TEST_F(DisplayTest, TheVideoHookDrawsIntoThePicture) {
  TFFPlayer player;
  std::mutex lock;
  std::vector<int64_t> times;
  player.SetVideoHook(true);
  player.SetOnVideoHook([&](TObject*, runtime::TBitmap* bmp, int64_t pts, bool&) {
    {
      // The hook runs off the test thread, so times is only touched under lock.
      std::lock_guard g(lock);
      times.push_back(pts);
    }
    fixtures::DrawPatternRGB(bmp->Bits(), bmp->BytesPerLine(), bmp->BitsPerPixel(), bmp->Width(),
                             bmp->Height(), 999);
  });
  ASSERT_TRUE(player.Open(clip_)) << player.LastErrMsg();
  ASSERT_EQ(WaitForPicture(player), 999);
  EXPECT_EQ(BitmapFrameNumber(player.CurrentFrame()), 999);
  PumpFor(200);
  player.Stop(true);
  std::lock_guard g(lock);
  // Every picture that reached the queue went through the hook, at its own time (a slow machine
  // may skip some).
  ASSERT_GE(times.size(), 3u);
  EXPECT_EQ(times[0], 0);
  EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
  // The clip runs at 40000 µs per frame, so every hooked time stamp must fall on a frame boundary.
  for (int64_t t : times) EXPECT_EQ(t % 40000, 0) << t;
}

TEST_F(DisplayTest, AHookThatKeepsOrFailsLeavesThePictureAlone) {
  // The hook runs in two ways. With fail false it draws 999 and clears update; with fail true it
  // draws 999 and then throws. Either way the shown frame number must be one of the clip's own 50
  // (0..49), never 999.
  for (const bool fail : {false, true}) {
    log_.Allow(msg::kVideoHookException);
    TFFPlayer player;
    player.SetVideoHook(true);
    player.SetOnVideoHook([&](TObject*, runtime::TBitmap* bmp, int64_t, bool& update) {
      fixtures::DrawPatternRGB(bmp->Bits(), bmp->BytesPerLine(), 24, bmp->Width(), bmp->Height(),
                               999);
      if (fail) throw std::runtime_error("boom");
      update = false;
    });
    ASSERT_TRUE(player.Open(clip_)) << player.LastErrMsg();
    const int n = WaitForPicture(player);
    EXPECT_GE(n, 0);
    EXPECT_LT(n, 50);
    player.Stop(true);
    if (fail) {
      // The logged text is the message constant followed by the exception's what().
      EXPECT_TRUE(log_.Contains(std::string(msg::kVideoHookException) + "boom"));
    }
  }
}

TEST_F(DisplayTest, TheHookBitmapHasTheChosenDepth) {
  TFFPlayer player;
  // Atomic because the hook writes it from the player's thread while the test thread polls it.
  std::atomic<int> bits{0};
  // The depth is set before the hook is enabled. Both the hook bitmap and CurrentFrame must use
  // it.
  player.SetVideoHookBitsPixel(32);
  player.SetVideoHook(true);
  player.SetOnVideoHook(
      [&](TObject*, runtime::TBitmap* bmp, int64_t, bool&) { bits = bmp->BitsPerPixel(); });
  ASSERT_TRUE(player.Open(clip_, nullptr, true)) << player.LastErrMsg();
  ASSERT_TRUE(PumpUntil([&] { return bits != 0; }));
  EXPECT_EQ(bits, 32);
  EXPECT_EQ(player.CurrentFrame()->BitsPerPixel(), 32);
  player.Stop(true);
}

TEST_F(DisplayTest, CurrentFrameShowsThePictureAtTheCurrentPosition) {
  TFFPlayer player;
  ASSERT_TRUE(player.Open(clip_)) << player.LastErrMsg();
  // 400000 µs is frame 10, which is why n must be at least 10 below.
  ASSERT_TRUE(PumpUntil([&] { return player.CurrentPTS() >= 400000; }));
  player.Pause();
  // Once the pictures still queued have been shown, the bitmap is the picture on screen.
  int64_t pts = -1;
  runtime::TBitmap* bmp = nullptr;
  int n = -1;
  // Right after Pause, frames still queued may be shown. The test waits until CurrentFrame and the
  // surface agree on one frame number.
  ASSERT_TRUE(PumpUntil([&] {
    bmp = player.CurrentFrame(pts);
    n = BitmapFrameNumber(bmp);
    return n >= 0 && n == SurfaceFrameNumber(player.Surface().Snapshot());
  }));
  EXPECT_GE(n, 10);
  EXPECT_EQ(bmp->Width(), 320);
  EXPECT_EQ(bmp->Height(), 240);
  EXPECT_EQ(pts, n * 40000);
  // The position may differ from the shown picture by at most one frame (40000 µs).
  EXPECT_NEAR(player.CurrentPTS(), pts, 40000);
  player.Stop(true);
  // Without playback: no picture.
  bmp = player.CurrentFrame(pts);
  EXPECT_EQ(pts, -1);
  EXPECT_TRUE(bmp->Empty());
}

TEST_F(DisplayTest, VideoFiltersShapeThePicture) {
  TFFPlayer player;
  player.SetVideoFilters("scale=160:120");
  ASSERT_TRUE(player.Open(clip_, nullptr, true)) << player.LastErrMsg();
  ASSERT_GE(WaitForPicture(player), 0);
  // Without a host or a surface size, the surface takes the filtered picture's size.
  EXPECT_EQ(player.Surface().Snapshot().size(), QSize(160, 120));
  EXPECT_EQ(player.CurrentFrame()->Width(), 160);
  player.Stop(true);
}

TEST_F(DisplayTest, AFilterGraphThatCannotBeBuiltShowsNoPictures) {
  // A filter graph that cannot be built logs errors whose text is not pinned down, so any log line
  // is accepted.
  log_.Allow(".*");
  TFFPlayer player;
  TEventRecorder rec(player);
  player.SetVideoFilters("no_such_filter");
  ASSERT_TRUE(player.Open(clip_)) << player.LastErrMsg();
  PumpFor(300);
  // No picture ever reaches the surface, yet the player keeps reporting Playing and stops
  // normally.
  EXPECT_EQ(SurfaceFrameNumber(player.Surface().Snapshot()), -1);
  EXPECT_TRUE(player.Playing());
  player.Stop(true);
  EXPECT_EQ(rec.States().back(), psStop);
}

TEST_F(DisplayTest, AnImageIsShownWithoutPositionsOrReadErrors) {
  const std::string png = dir_.File("picture.png");
  // The PNG carries frame number 77. Its reported duration is 0, and no position events or read
  // errors may follow.
  fixtures::MakePatternPng(png, 320, 240, 77);
  TFFPlayer player;
  TEventRecorder rec(player);
  int64_t duration = -2;
  player.SetOnFileOpen([&](TObject*, int64_t d, int, int, int&, int&) { duration = d; });
  ASSERT_TRUE(player.Open(png)) << player.LastErrMsg();
  EXPECT_EQ(duration, 0);
  ASSERT_EQ(WaitForPicture(player), 77);
  PumpFor(200);
  EXPECT_TRUE(rec.Positions().empty());
  EXPECT_FALSE(log_.Contains("error #"));
  player.Stop(true);
}

TEST_F(DisplayTest, TheHostWidgetShowsThePictureAndCannotBeClosedWhilePlaying) {
  // Must come before the QWidget; a widget cannot be created without a QApplication.
  WidgetsApp();
  QWidget host;
  host.resize(400, 300);
  host.show();
  TFFPlayer player;
  int file_open_w = 0;
  player.SetOnFileOpen([&](TObject*, int64_t, int, int, int& sw, int&) { file_open_w = sw; });
  ASSERT_TRUE(player.Open(clip_, &host)) << player.LastErrMsg();
  EXPECT_EQ(file_open_w, 0);  // 0 on entry: the host's size is taken afterwards
  // After Open, the screen size comes from the host widget, 400x300.
  EXPECT_EQ(player.ScreenWidth(), 400);
  EXPECT_EQ(player.ScreenHeight(), 300);
  EXPECT_EQ(player.ScreenHandle(), &host);
  ASSERT_GE(WaitForPicture(player), 0);
  EXPECT_EQ(player.Surface().Snapshot().size(), QSize(400, 300));
  ASSERT_TRUE(PumpUntil([&] {
    // grab() renders the widget as it is shown. Converting to RGB32 gives the 32-bit layout that
    // SurfaceFrameNumber reads.
    const QImage shot = host.grab().toImage().convertToFormat(QImage::Format_RGB32);
    return SurfaceFrameNumber(shot) >= 0;
  }));

  // While the player is playing, closing the host is refused and the widget stays visible.
  EXPECT_FALSE(host.close());
  EXPECT_TRUE(host.isVisible());

  // The surface follows the host's new size, and a picture is drawn again at 200x150.
  host.resize(200, 150);
  ASSERT_TRUE(PumpUntil([&] { return player.Surface().Snapshot().size() == QSize(200, 150); }));
  ASSERT_TRUE(PumpUntil([&] { return SurfaceFrameNumber(player.Surface().Snapshot()) >= 0; }));
  player.Stop(true);
  // After Stop, the host can be closed.
  EXPECT_TRUE(host.close());
}

}  // namespace
}  // namespace trelvix::player::testing
