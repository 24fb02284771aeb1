// State kept by the conversion's workers across a long run and across threads: the encoder
// thread's reused frames keep only the current picture's side data, a filter's pixel aspect
// reaches an encoder working on its own thread, and a pause asked for before a job starts holds.
#include <gtest/gtest.h>

#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "engine/engine_test_util.h"
#include "engine/ffmpeg_thread.h"
#include "engine/video_encode_worker.h"
#include "runtime/main_thread.h"
#include "support/temp_dir.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TRELVIX_OWN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TRELVIX_OWN_ALLOCATOR 1
#endif
#endif

namespace trelvix::engine {
namespace {

using test::TempDir;
using testing::ClipCache;
using testing::TestEngine;

class WorkerState : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    testing::LoadLibraries();
    runtime::SetMainThread();
  }
  TempDir dir_;
};

// Bytes in use on the heap.
size_t HeapInUse() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

TEST_F(WorkerState, ReusedFramesDoNotGatherSideData) {
#ifdef TRELVIX_OWN_ALLOCATOR
  GTEST_SKIP() << "the sanitizer's allocator does not report the heap";
#endif
  // Every picture carries 16 KiB of side data (as captions or HDR metadata ride along). The
  // worker's frames are reused picture after picture: what they hold must not grow.
  const AVCodec* codec = ff::avcodec_find_encoder_by_name("libx264");
  ASSERT_NE(codec, nullptr);
  media::CodecContextPtr enc(ff::avcodec_alloc_context3(codec));
  enc->width = 64;
  enc->height = 48;
  enc->pix_fmt = AV_PIX_FMT_YUV420P;
  enc->time_base = {1, 25};
  enc->thread_count = 1;
  media::Dict options;
  ff::av_dict_set(&options.raw, "preset", "ultrafast", 0);
  ASSERT_GE(ff::avcodec_open2(enc.get(), codec, &options.raw), 0);

  media::FramePtr picture = media::MakeFrame();
  picture->width = 64;
  picture->height = 48;
  picture->format = AV_PIX_FMT_YUV420P;
  ASSERT_GE(ff::av_frame_get_buffer(picture.get(), 0), 0);
  for (int p = 0; p < 3; ++p)
    std::memset(picture->data[p], 128, static_cast<size_t>(picture->linesize[p]) * (p ? 24 : 48));
  AVFrameSideData* sd =
      ff::av_frame_new_side_data(picture.get(), AV_FRAME_DATA_SEI_UNREGISTERED, 16384);
  ASSERT_NE(sd, nullptr);
  std::memset(sd->data, 7, sd->size);

  media::PacketPtr pkt = media::MakePacket();
  size_t after_warm_up = 0;
  {
    TVideoEncodeWorker worker(enc.get());
    for (int i = 0; i < 420; ++i) {
      picture->pts = i;
      ASSERT_TRUE(worker.Submit(picture.get()));
      while (worker.TakePacket(pkt.get())) ff::av_packet_unref(pkt.get());
      if (i == 59) after_warm_up = HeapInUse();
    }
    const size_t grown = HeapInUse() - std::min(HeapInUse(), after_warm_up);
    // 360 more pictures over 6 reused frames would gather 60 copies each: about 6 MiB.
    EXPECT_LT(grown, size_t{1} << 20) << "the heap grew by " << grown << " bytes";
    ASSERT_TRUE(worker.Finish());
    while (worker.TakePacket(pkt.get())) ff::av_packet_unref(pkt.get());
  }
}

TEST_F(WorkerState, FilterAspectReachesEncoderOnItsThread) {
  // A filter graph gives the pixel aspect; the encoder works on a thread of its own. The aspect
  // is handed over with the pictures (a ThreadSanitizer run checks that nothing else touches the
  // encoder), and the output carries it.
  fixtures::ClipSpec s = fixtures::VideoOnly("mkv", "mpeg4");
  s.width = 160;
  s.height = 120;
  s.seconds = 1.0;
  const std::string& in = ClipCache::Get().Clip("aspect.mkv", s);
  // The stream's headers travel with its key frames (no global header), so the pictures tell the
  // aspect the encoder was given.
  const std::string out = dir_.File("aspect.avi");
  TestEngine e;
  ASSERT_TRUE(e.OpenInputFile(in)) << e.LastErrMsg();
  e.SetOption("vcodec", "libx264");
  e.SetOption("vfilters", "setsar=3/2");
  e.SetOption("threads", "2");
  ASSERT_GT(e.OpenOutputFile(out), 0) << e.LastErrMsg();
  TConvertThread* t = e.StartConvert(true);
  ASSERT_NE(t, nullptr);
  while (!e.Terminated()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  e.Stop(true);
  ASSERT_TRUE(e.Finished()) << e.FatalMessage();
  int pictures = 0, with_aspect = 0;
  fixtures::ForEachVideoPicture(out, [&](const AVFrame& f) {
    ++pictures;
    if (f.sample_aspect_ratio.num == 3 && f.sample_aspect_ratio.den == 2) ++with_aspect;
  });
  EXPECT_EQ(pictures, 25);
  EXPECT_EQ(with_aspect, pictures);
}

TEST_F(WorkerState, PauseAskedBeforeTheStartHolds) {
  // The owner pauses every task; one that starts just then (the next task taking over) must
  // start paused, and go on when resumed.
  fixtures::ClipSpec s = fixtures::VideoOnly("mkv", "mpeg4");
  s.width = 160;
  s.height = 120;
  s.seconds = 1.0;
  const std::string& in = ClipCache::Get().Clip("pause.mkv", s);
  const std::string out = dir_.File("pause.avi");
  TestEngine e;
  ASSERT_TRUE(e.OpenInputFile(in)) << e.LastErrMsg();
  std::atomic<int> pictures{0};
  e.SetOnInputVideoHook(
      [&](runtime::TObject*, runtime::TBitmap*, int, int64_t, bool&, bool&) { ++pictures; });
  ASSERT_GT(e.OpenOutputFile(out), 0) << e.LastErrMsg();
  e.Pause();
  ASSERT_NE(e.StartConvert(true), nullptr);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_EQ(pictures.load(), 0) << "the job ran while paused";
  EXPECT_FALSE(e.Terminated());
  e.Resume();
  while (!e.Terminated()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  e.Stop(true);
  EXPECT_TRUE(e.Finished()) << e.FatalMessage();
  EXPECT_EQ(pictures.load(), 25);
}

}  // namespace
}  // namespace trelvix::engine
