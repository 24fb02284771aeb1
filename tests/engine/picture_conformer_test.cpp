// The picture conformer on pictures made in memory: plain pictures pass untouched without a
// graph, every other format and range comes out 8-bit 4:2:0 limited range with the right
// levels, alpha is laid onto black, interlaced pictures come out one for one and woven, and a
// picture that cannot be converted fails with a message naming it.
#include "engine/picture_conformer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/engine_test_util.h"

namespace trelvix::engine {
namespace {

// A uniform picture: every sample of plane p set to values[p] (8-bit formats only).
media::FramePtr Uniform(AVPixelFormat format, int w, int h, std::vector<int> values,
                        int range = AVCOL_RANGE_UNSPECIFIED) {
  media::FramePtr f = media::MakeFrame();
  f->format = format;
  f->width = w;
  f->height = h;
  f->pts = 4000;
  f->color_range = static_cast<AVColorRange>(range);
  if (ff::av_frame_get_buffer(f.get(), 0) < 0) return nullptr;
  const AVPixFmtDescriptor* d = ff::av_pix_fmt_desc_get(format);
  for (int p = 0; p < 4 && f->data[p]; ++p) {
    const bool packed = !(d->flags & AV_PIX_FMT_FLAG_PLANAR);
    const int rows = p == 0 || packed ? h : AV_CEIL_RSHIFT(h, d->log2_chroma_h);
    for (int y = 0; y < rows; ++y) {
      uint8_t* row = f->data[p] + y * f->linesize[p];
      if (packed) {
        const int step = d->comp[0].step;
        for (int x = 0; x < w; ++x)
          for (int c = 0; c < step; ++c)
            row[x * step + c] = static_cast<uint8_t>(values[static_cast<size_t>(c)]);
      } else {
        std::memset(row, values[static_cast<size_t>(p)], static_cast<size_t>(f->linesize[p]));
      }
    }
  }
  return f;
}

int Luma(const AVFrame* f) {
  return f->data[0][(f->height / 2) * f->linesize[0] + f->width / 2];
}

TEST(PictureConformer, PlainPicturesPassUntouchedWithoutAGraph) {
  testing::LoadLibraries();
  TPictureConformer c(AV_PIX_FMT_YUV420P, TDeinterlaceMode::Auto, AV_FIELD_PROGRESSIVE);
  for (int i = 0; i < 3; ++i) {
    media::FramePtr in = Uniform(AV_PIX_FMT_YUV420P, 64, 48, {100, 128, 128}, AVCOL_RANGE_MPEG);
    ASSERT_TRUE(in);
    EXPECT_EQ(c.ChainFor(*in), "");
    c.Send(in.get());
    EXPECT_EQ(c.Next(), in.get());  // the decoder's own picture, not a copy
    EXPECT_EQ(c.Next(), nullptr);
  }
  EXPECT_FALSE(c.Failed());
}

TEST(PictureConformer, EveryFormatComesOutLimitedRange420WithItsLevels) {
  testing::LoadLibraries();
  struct Case {
    const char* name;
    AVPixelFormat format;
    std::vector<int> values;
    int range;
    int luma;  // expected, limited range
  } cases[] = {
      {"full-range yuvj420p grey", AV_PIX_FMT_YUVJ420P, {128, 128, 128}, AVCOL_RANGE_JPEG, 126},
      {"full-range tagged yuv420p white",
       AV_PIX_FMT_YUV420P,
       {255, 128, 128},
       AVCOL_RANGE_JPEG,
       235},
      {"4:2:2 black", AV_PIX_FMT_YUV422P, {16, 128, 128}, AVCOL_RANGE_MPEG, 16},
      {"4:4:4 mid", AV_PIX_FMT_YUV444P, {126, 128, 128}, AVCOL_RANGE_MPEG, 126},
      {"RGB white", AV_PIX_FMT_RGB24, {255, 255, 255}, AVCOL_RANGE_JPEG, 235},
      {"grey black", AV_PIX_FMT_GRAY8, {0}, AVCOL_RANGE_JPEG, 16},
      // Transparent white is laid onto black; opaque white stays white.
      {"BGRA transparent", AV_PIX_FMT_BGRA, {255, 255, 255, 0}, AVCOL_RANGE_JPEG, 16},
      {"BGRA opaque", AV_PIX_FMT_BGRA, {255, 255, 255, 255}, AVCOL_RANGE_JPEG, 235},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TPictureConformer c(AV_PIX_FMT_YUV420P, TDeinterlaceMode::Auto, AV_FIELD_PROGRESSIVE);
    media::FramePtr in = Uniform(k.format, 64, 48, k.values, k.range);
    ASSERT_TRUE(in);
    c.Send(in.get());
    AVFrame* out = c.Next();
    ASSERT_NE(out, nullptr) << c.Error();
    EXPECT_EQ(out->format, AV_PIX_FMT_YUV420P);
    EXPECT_EQ(out->width, 64);
    EXPECT_EQ(out->height, 48);
    EXPECT_EQ(out->pts, 4000);
    EXPECT_EQ(out->color_range, AVCOL_RANGE_MPEG);
    EXPECT_NEAR(Luma(out), k.luma, 2);
    EXPECT_NEAR(out->data[1][out->linesize[1] * 4 + 4], 128, 2);
    EXPECT_EQ(c.Next(), nullptr);
  }
}

TEST(PictureConformer, InterlacedPicturesComeOutOneForOneWovenAndInOrder) {
  testing::LoadLibraries();
  TPictureConformer c(AV_PIX_FMT_YUV420P, TDeinterlaceMode::Auto, AV_FIELD_UNKNOWN);
  std::vector<media::FramePtr> in;
  std::vector<int64_t> got;
  for (int i = 0; i < 5; ++i) {
    // The bottom field flickers between black and white while the top one stays grey: motion
    // between the fields, which the deinterlacer must not weave into a comb.
    media::FramePtr f = Uniform(AV_PIX_FMT_YUV420P, 64, 48, {100, 128, 128}, AVCOL_RANGE_MPEG);
    for (int y = 1; y < 48; y += 2)
      std::memset(f->data[0] + y * f->linesize[0], i % 2 ? 16 : 235, 64);
    f->interlaced_frame = 1;
    f->top_field_first = 1;
    f->pts = 40000 * i;
    c.Send(f.get());
    while (AVFrame* out = c.Next()) {
      got.push_back(out->pts);
      EXPECT_EQ(out->interlaced_frame, 0);
      for (int y = 2; y + 3 < 48; ++y)
        ASSERT_LT(std::abs(out->data[0][y * out->linesize[0] + 10] -
                           out->data[0][(y + 1) * out->linesize[0] + 10]),
                  40)
            << "line " << y;
    }
    in.push_back(std::move(f));  // kept while the deinterlacer may hold it
  }
  c.Send(nullptr);
  while (AVFrame* out = c.Next()) got.push_back(out->pts);
  EXPECT_FALSE(c.Failed()) << c.Error();
  EXPECT_EQ(got, (std::vector<int64_t>{0, 40000, 80000, 120000, 160000}));
}

TEST(PictureConformer, ProgressivePicturesOfAnInterlacedCapableStreamStayUntouched) {
  testing::LoadLibraries();
  // Auto mode: nothing flagged, nothing said by the stream: no deinterlacer.
  TPictureConformer c(AV_PIX_FMT_YUV420P, TDeinterlaceMode::Auto, AV_FIELD_PROGRESSIVE);
  media::FramePtr f = Uniform(AV_PIX_FMT_YUV420P, 64, 48, {50, 128, 128}, AVCOL_RANGE_MPEG);
  c.Send(f.get());
  EXPECT_EQ(c.Next(), f.get());
  // Forced on, the same picture goes through the deinterlacer.
  TPictureConformer on(AV_PIX_FMT_YUV420P, TDeinterlaceMode::On, AV_FIELD_PROGRESSIVE);
  EXPECT_NE(on.ChainFor(*f).find("bwdif"), std::string::npos);
}

TEST(PictureConformer, HdrAndWideGamutChainsToneMapAndConvertPrimaries) {
  testing::LoadLibraries();
  TPictureConformer c(AV_PIX_FMT_YUV420P, TDeinterlaceMode::Off, AV_FIELD_PROGRESSIVE);
  media::FramePtr f = media::MakeFrame();
  f->format = AV_PIX_FMT_YUV420P10LE;
  f->width = 3840;
  f->height = 2160;
  f->color_primaries = AVCOL_PRI_BT2020;
  f->colorspace = AVCOL_SPC_BT2020_NCL;
  f->color_trc = AVCOL_TRC_SMPTE2084;
  const std::string pq = c.ChainFor(*f);
  EXPECT_NE(pq.find("tonemap=tonemap=mobius"), std::string::npos) << pq;
  // 4K is made 1080p before the floating-point stage.
  EXPECT_LT(pq.find("scale=w=1920:h=1080"), pq.find("gbrpf32le")) << pq;
  f->color_trc = AVCOL_TRC_BT2020_10;
  const std::string sdr = c.ChainFor(*f);
  EXPECT_EQ(sdr.find("tonemap"), std::string::npos) << sdr;
  EXPECT_NE(sdr.find("p=709"), std::string::npos) << sdr;
}

TEST(PictureConformer, APictureThatCannotBeConvertedFailsNamingIt) {
  testing::LoadLibraries();
  TPictureConformer c(AV_PIX_FMT_YUV420P, TDeinterlaceMode::Auto, AV_FIELD_PROGRESSIVE);
  media::FramePtr f = media::MakeFrame();
  f->format = AV_PIX_FMT_VAAPI;  // a picture held by graphics hardware, without pixels here
  f->width = 64;
  f->height = 48;
  c.Send(f.get());
  EXPECT_EQ(c.Next(), nullptr);
  ASSERT_TRUE(c.Failed());
  EXPECT_NE(c.Error().find("pixel format vaapi"), std::string::npos) << c.Error();
  EXPECT_EQ(c.Next(), nullptr);
}

TEST(PictureConformer, DeinterlaceModesParse) {
  TDeinterlaceMode m{};
  EXPECT_TRUE(ParseDeinterlaceMode("auto", m));
  EXPECT_EQ(m, TDeinterlaceMode::Auto);
  EXPECT_TRUE(ParseDeinterlaceMode("on", m));
  EXPECT_EQ(m, TDeinterlaceMode::On);
  EXPECT_TRUE(ParseDeinterlaceMode("off", m));
  EXPECT_EQ(m, TDeinterlaceMode::Off);
  EXPECT_FALSE(ParseDeinterlaceMode("yes", m));
  EXPECT_EQ(m, TDeinterlaceMode::Off);
}

}  // namespace
}  // namespace trelvix::engine
