// Bitmap subtitles: decoded on the subtitle thread and blended into the pictures while due.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "media/ff_ptr.h"
#include "player/player_test_util.h"

namespace trelvix::player::testing {
namespace {

// A negative FFmpeg result becomes an exception that carries the step's name, so a fixture that
// cannot be built stops the test and names the step that failed.
void Check(int ret, const char* what) {
  if (ret < 0) throw std::runtime_error(what);
}

// An opaque white box shown from start_ms to end_ms.
struct TBox {
  // The box's top-left corner and its size are given in the video's own pixels, because the
  // encoder below takes the video's width and height.
  int x, y, w, h;
  // Only the span end_ms - start_ms is encoded as display time, and start_ms becomes the packet's
  // pts, so {48, 150, 64, 40, 1400, 1600} shows for 200 ms from 1.4 s.
  int start_ms, end_ms;
};

// Copies the video of `src` into a Matroska file `dst` and adds a DVD subtitle stream with the
// boxes.
void AddBoxSubtitles(const std::string& src, const std::string& dst,
                     const std::vector<TBox>& boxes) {
  AVFormatContext* raw_in = nullptr;
  Check(ff::avformat_open_input(&raw_in, src.c_str(), nullptr, nullptr), "open");
  media::InputFormatPtr in(raw_in);
  Check(ff::avformat_find_stream_info(in.get(), nullptr), "probe");
  AVFormatContext* raw_out = nullptr;
  // The muxer is chosen by name, so dst's extension does not decide the container.
  Check(ff::avformat_alloc_output_context2(&raw_out, nullptr, "matroska", dst.c_str()), "muxer");
  media::OutputFormatPtr out(raw_out);
  // Only input stream 0 is copied, so the source must have its video there; the tests clear the
  // audio codec when they build the clips.
  AVStream* vst = ff::avformat_new_stream(out.get(), nullptr);
  Check(ff::avcodec_parameters_copy(vst->codecpar, in->streams[0]->codecpar), "copy");
  // A zero tag lets the Matroska muxer pick its own, because the source container's tag need not
  // be valid in it.
  vst->codecpar->codec_tag = 0;
  vst->time_base = in->streams[0]->time_base;

  // An FFmpeg build need not carry this encoder, and without it the fixture cannot be made.
  const AVCodec* codec = ff::avcodec_find_encoder(AV_CODEC_ID_DVD_SUBTITLE);
  if (!codec) throw std::runtime_error("no DVD subtitle encoder");
  media::CodecContextPtr enc(ff::avcodec_alloc_context3(codec));
  // The encoder's canvas is the video's size, so box coordinates map one to one onto the picture's
  // pixels.
  enc->width = in->streams[0]->codecpar->width;
  enc->height = in->streams[0]->codecpar->height;
  enc->time_base = {1, 1000};
  Check(ff::avcodec_open2(enc.get(), codec, nullptr), "encoder");
  // This stream is added after the video, so it gets index 1, which the tests expect from
  // SubtitleStreamIndex().
  AVStream* sst = ff::avformat_new_stream(out.get(), nullptr);
  Check(ff::avcodec_parameters_from_context(sst->codecpar, enc.get()), "parameters");
  sst->time_base = {1, 1000};

  // The file must be open and the header written before any packet is muxed.
  Check(ff::avio_open(&out->pb, dst.c_str(), AVIO_FLAG_WRITE), "create");
  Check(ff::avformat_write_header(out.get(), nullptr), "header");

  // Each subtitle: palette 0 transparent, 1 opaque white.
  for (const TBox& box : boxes) {
    // Every pixel holds palette index 1, so the whole rectangle is opaque white.
    std::vector<uint8_t> pixels(static_cast<size_t>(box.w) * box.h, 1);
    uint32_t palette[4] = {0x00000000u, 0xffffffffu, 0xff000000u, 0xff808080u};
    AVSubtitleRect rect{};
    rect.x = box.x;
    rect.y = box.y;
    rect.w = box.w;
    rect.h = box.h;
    // DVD subtitles carry four colours, but the pixels refer only to the first two.
    rect.nb_colors = 4;
    rect.type = SUBTITLE_BITMAP;
    rect.data[0] = pixels.data();
    // Rows are packed with no padding, matching the w * h size of pixels.
    rect.linesize[0] = box.w;
    rect.data[1] = reinterpret_cast<uint8_t*>(palette);
    AVSubtitleRect* rects[1] = {&rect};
    AVSubtitle sub{};
    sub.format = 0;
    // Display times count from the packet's pts, so the box starts when its packet does and lasts
    // for the box's span.
    sub.start_display_time = 0;
    sub.end_display_time = static_cast<uint32_t>(box.end_ms - box.start_ms);
    sub.num_rects = 1;
    sub.rects = rects;
    sub.pts = 0;
    // The encoder writes into this 64 KiB buffer and returns the bytes it wrote or a negative
    // error, which Check turns into an exception.
    std::vector<uint8_t> buf(1 << 16);
    const int size =
        ff::avcodec_encode_subtitle(enc.get(), buf.data(), static_cast<int>(buf.size()), &sub);
    Check(size, "encode");
    media::PacketPtr spkt = media::MakePacket();
    Check(ff::av_new_packet(spkt.get(), size), "packet");
    std::memcpy(spkt->data, buf.data(), static_cast<size_t>(size));
    spkt->stream_index = sst->index;
    // The times are set in milliseconds and then rescaled to sst->time_base as it stands after the
    // header, since writing the header may change a stream's time base.
    spkt->pts = spkt->dts = box.start_ms;
    spkt->duration = box.end_ms - box.start_ms;
    ff::av_packet_rescale_ts(spkt.get(), AVRational{1, 1000}, sst->time_base);
    // All subtitle packets are written before any video, and interleaved writing buffers them so
    // the file is ordered by time.
    Check(ff::av_interleaved_write_frame(out.get(), spkt.get()), "write subtitle");
  }

  media::PacketPtr pkt = media::MakePacket();
  while (ff::av_read_frame(in.get(), pkt.get()) >= 0) {
    // Packets of other input streams are dropped, so the output holds only the video and the
    // subtitles.
    if (pkt->stream_index == 0) {
      ff::av_packet_rescale_ts(pkt.get(), in->streams[0]->time_base, vst->time_base);
      pkt->stream_index = vst->index;
      // A byte position in the source has no meaning in the new file.
      pkt->pos = -1;
      Check(ff::av_interleaved_write_frame(out.get(), pkt.get()), "write video");
    }
    // Each av_read_frame gives a new reference, and it is released here whether or not the packet
    // was written.
    ff::av_packet_unref(pkt.get());
  }
  Check(ff::av_write_trailer(out.get()), "trailer");
}

void AddBoxSubtitle(const std::string& src, const std::string& dst, int x, int y, int w, int h,
                    int end_ms) {
  // One box, shown from the video's start until end_ms.
  AddBoxSubtitles(src, dst, {{x, y, w, h, 0, end_ms}});
}

bool IsWhite(const QImage& img, int x, int y) {
  // A null image, as before the first picture, never counts as white.
  if (img.isNull()) return false;
  const QRgb c = img.pixel(x, y);
  // Each channel only has to pass 200, so blending or colour conversion that stops short of pure
  // white still counts.
  return qRed(c) > 200 && qGreen(c) > 200 && qBlue(c) > 200;
}

// After a seek back, the subtitle of the new position shows: those queued for later times before
// the seek are dropped.
TEST(SubtitleTest, ASeekBackShowsTheSubtitleThere) {
  LoadLibraries();
  UseDummyAudio();
  test::TempDir dir;
  test::LogCapture log;
  const std::string video = dir.File("video.mkv");
  fixtures::ClipSpec spec = SmallClip(3.0);
  // Without audio, the video is the clip's only stream and so is stream 0, as AddBoxSubtitles
  // needs.
  spec.audio_codec.clear();
  fixtures::MakeClip(video, spec);
  const std::string clip = dir.File("subtitled.mkv");
  // A box at the start; later ones, elsewhere, every 0.3 s from 1.4 s on.
  std::vector<TBox> boxes{{48, 8, 64, 40, 0, 500}};
  // This adds boxes at 1400, 1700, 2000, 2300 and 2600 ms, all at y 150 to 189, so none of them
  // covers the probe point (70, 20); only the first box (x 48 to 111, y 8 to 47) does.
  for (int t = 1400; t < 2900; t += 300) boxes.push_back({48, 150, 64, 40, t, t + 200});
  AddBoxSubtitles(video, clip, boxes);

  TFFPlayer player;
  ASSERT_TRUE(player.Open(clip)) << player.LastErrMsg();
  // Playing on to frame 25 first means the seek goes back from a later position.
  ASSERT_TRUE(PumpUntil([&] { return SurfaceFrameNumber(player.Surface().Snapshot()) >= 25; }));
  player.Seek(static_cast<int64_t>(0), 0, true);
  // Only the first box whitens (70, 20), so white there within a second shows that the start's
  // subtitle came back.
  EXPECT_TRUE(PumpUntil([&] { return IsWhite(player.Surface().Snapshot(), 70, 20); }, 1000));
  player.Stop(true);
}

TEST(SubtitleTest, ABitmapSubtitleIsBlendedWhileItIsDue) {
  LoadLibraries();
  UseDummyAudio();
  test::TempDir dir;
  test::LogCapture log;
  const std::string video = dir.File("video.mkv");
  fixtures::ClipSpec spec = SmallClip(2.0);
  spec.audio_codec.clear();
  fixtures::MakeClip(video, spec);
  const std::string clip = dir.File("subtitled.mkv");
  // Over the top row's second cell, which the pattern always keeps black.
  AddBoxSubtitle(video, clip, 48, 8, 64, 40, 800);

  TFFPlayer player;
  ASSERT_TRUE(player.Open(clip)) << player.LastErrMsg();
  // The subtitle stream sits at index 1, after the one video stream, and it is selected on opening
  // without being asked for.
  EXPECT_EQ(player.SubtitleStreamIndex(), 1);
  // This checks the same thing as IsWhite, at the probe point (70, 20) inside the box's x 48 to
  // 111, y 8 to 47.
  auto box_is_white = [&] {
    const QImage img = player.Surface().Snapshot();
    if (img.isNull()) return false;
    const QRgb c = img.pixel(70, 20);
    return qRed(c) > 200 && qGreen(c) > 200 && qBlue(c) > 200;
  };
  // The box is due from 0 to 800 ms, and it has up to 3000 ms to appear.
  ASSERT_TRUE(PumpUntil(box_is_white, 3000));
  // After its end the pictures come through unchanged.
  ASSERT_TRUE(PumpUntil([&] { return SurfaceFrameNumber(player.Surface().Snapshot()) > 20; }));
  EXPECT_FALSE(box_is_white());
  player.Stop(true);
}

TEST(SubtitleTest, SwitchingTheSubtitleStreamOff) {
  LoadLibraries();
  UseDummyAudio();
  test::TempDir dir;
  test::LogCapture log;
  const std::string video = dir.File("video.mkv");
  fixtures::ClipSpec spec = SmallClip(2.0);
  spec.audio_codec.clear();
  fixtures::MakeClip(video, spec);
  const std::string clip = dir.File("subtitled.mkv");
  AddBoxSubtitle(video, clip, 48, 8, 64, 40, 1800);

  TFFPlayer player;
  ASSERT_TRUE(player.Open(clip)) << player.LastErrMsg();
  ASSERT_EQ(player.SubtitleStreamIndex(), 1);
  // Setting -1 turns subtitles off, and the getter reports the change at once.
  player.SetSubtitleStreamIndex(-1);
  EXPECT_EQ(player.SubtitleStreamIndex(), -1);
  // A frame number of 0 or more means a picture reached the surface while subtitles were off.
  ASSERT_TRUE(PumpUntil([&] { return SurfaceFrameNumber(player.Surface().Snapshot()) >= 0; }));
  player.SetSubtitleStreamIndex(1);  // and on again
  EXPECT_EQ(player.SubtitleStreamIndex(), 1);
  // After a short run with the stream back on, the player must still be playing.
  PumpFor(100);
  EXPECT_TRUE(player.Playing());
  player.Stop(true);
}

}  // namespace
}  // namespace trelvix::player::testing
