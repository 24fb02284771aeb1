// The video side of a playback: the video thread decodes the video queue, passes the pictures
// through the filter graph (a buffer source, the user's filters, a sink that takes YUV 4:2:0
// only), lets the video hook draw on them and queues them in the two-slot picture queue with a
// due time. Also the subtitle thread and the blending of bitmap subtitles.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "decoder/display_rotation.h"
#include "media/ff_log.h"
#include "player/ff_player.h"
#include "player/player_messages.h"
#include "player/video_state.h"
#include "runtime/format.h"

namespace trelvix::player {
namespace {

// "No value" for the double time of the last picture: any real time is far from it.
constexpr double kNoPtsDouble = static_cast<double>(AV_NOPTS_VALUE);

// CCIR 601 (studio range) conversion in 10-bit fixed point.
constexpr int kScaleBits = 10;
// One half of a fixed-point unit; it is added before the right shift so the result rounds to
// nearest instead of truncating.
constexpr int kOneHalf = 1 << (kScaleBits - 1);
// Scales a coefficient to 10-bit fixed point with rounding, so 0.5 becomes 512.
constexpr int Fix(double x) {
  return static_cast<int>(x * (1 << kScaleBits) + 0.5);
}
// Luma is squeezed into 219 levels above an offset of 16. Black (0,0,0) gives (512 + 16384) >> 10
// = 16, and white (255,255,255) gives 235.
inline int RgbToYCcir(int r, int g, int b) {
  return (Fix(0.29900 * 219.0 / 255.0) * r + Fix(0.58700 * 219.0 / 255.0) * g +
          Fix(0.11400 * 219.0 / 255.0) * b + (kOneHalf + (16 << kScaleBits))) >>
         kScaleBits;
}
// Chroma is scaled to 224 levels around 128. The rounded weights -152, -298 and 450 sum to 0, so
// any grey (r = g = b) yields 511 >> 10 = 0, plus 128.
inline int RgbToUCcir(int r, int g, int b) {
  return ((-Fix(0.16874 * 224.0 / 255.0) * r - Fix(0.33126 * 224.0 / 255.0) * g +
           Fix(0.50000 * 224.0 / 255.0) * b + kOneHalf - 1) >>
          kScaleBits) +
         128;
}
// Same scheme for V: the weights 450, -377 and -73 cancel for grey, so grey maps to 128.
inline int RgbToVCcir(int r, int g, int b) {
  return ((Fix(0.50000 * 224.0 / 255.0) * r - Fix(0.41869 * 224.0 / 255.0) * g -
           Fix(0.08131 * 224.0 / 255.0) * b + kOneHalf - 1) >>
          kScaleBits) +
         128;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Filter graph

int TVideoState::ConfigureVideoFilters(const AVFrame* frame) {
  TCustomPlayer* p = Owner;
  // The old graph is dropped first, and the filter pointers with it, because they point into that
  // graph. On any failure below the state is left without a graph.
  graph.reset();
  in_video_filter = out_video_filter = nullptr;
  // The new graph lives in a local smart pointer until the end. Every early return frees it, and
  // members are only set once configuration succeeded.
  media::FilterGraphPtr g(ff::avfilter_graph_alloc());
  if (!g) return -1;
  // scale_sws_opts is the option string FFmpeg gives to scalers it inserts on its own, so the
  // player's scaler flags reach them.
  g->scale_sws_opts = ff::av_strdup(runtime::Format(msg::kScalerFlags, p->Fsws_flags).c_str());
  g->nb_threads = 1;
  const AVRational tb = video_time_base;
  AVRational sar = frame->sample_aspect_ratio;
  // A missing or invalid aspect (den <= 0) is passed as 0/1, the "unknown" aspect for the buffer
  // source.
  if (sar.den <= 0) sar = AVRational{0, 1};
  // For example, a 1920x1080 picture with time base 1/90000 and no aspect gives
  // "video_size=1920x1080:pix_fmt=<enum value>:time_base=1/90000:pixel_aspect=0/1".
  const std::string args = runtime::Format(
      "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d", frame->width, frame->height,
      frame->format, tb.num, tb.den, sar.num, std::max(sar.den, 1));
  AVFilterContext* src = nullptr;
  AVFilterContext* sink = nullptr;
  if (ff::avfilter_graph_create_filter(&src, ff::avfilter_get_by_name("buffer"),
                                       msg::kInputFilterName, args.c_str(), nullptr, g.get()) < 0)
    return -1;
  if (ff::avfilter_graph_create_filter(&sink, ff::avfilter_get_by_name("buffersink"),
                                       msg::kOutputFilterName, nullptr, nullptr, g.get()) < 0)
    return -1;
  // Restricting the sink to YUV420P makes the graph convert any other format. StorePictureSlot's
  // copy as YUV420P depends on this.
  const AVPixelFormat pix_fmts[] = {AV_PIX_FMT_YUV420P};
  if (ff::av_opt_set_bin(sink, "pix_fmts", reinterpret_cast<const uint8_t*>(pix_fmts),
                         sizeof(pix_fmts), AV_OPT_SEARCH_CHILDREN) < 0)
    return -1;
  // A phone clip is turned upright before the user's filters.
  std::string filters = video_rotation_filters;
  // Rotation filters "A" and user filters "B" join as "A,B". Either one alone is used as it
  // stands.
  if (!p->Fvfilters.empty()) filters += (filters.empty() ? "" : ",") + p->Fvfilters;
  if (!filters.empty()) {
    // By FFmpeg's convention, "outputs" names the free output of the buffer source (label "in")
    // and "inputs" the free input of the sink (label "out").
    media::FilterInOutPtr outputs(ff::avfilter_inout_alloc());
    media::FilterInOutPtr inputs(ff::avfilter_inout_alloc());
    if (!outputs || !inputs) return -1;
    outputs->name = ff::av_strdup("in");
    outputs->filter_ctx = src;
    outputs->pad_idx = 0;
    outputs->next = nullptr;
    inputs->name = ff::av_strdup("out");
    inputs->filter_ctx = sink;
    inputs->pad_idx = 0;
    inputs->next = nullptr;
    // The parser rewrites these lists through the pointers, so they leave the smart pointers here.
    // Whatever is left of them is freed right after, whether parsing worked or not.
    AVFilterInOut* in_raw = inputs.release();
    AVFilterInOut* out_raw = outputs.release();
    const int ret =
        ff::avfilter_graph_parse_ptr(g.get(), filters.c_str(), &in_raw, &out_raw, nullptr);
    ff::avfilter_inout_free(&in_raw);
    ff::avfilter_inout_free(&out_raw);
    if (ret < 0) return -1;
  } else if (ff::avfilter_link(src, 0, sink, 0) < 0) {
    return -1;
  }
  // Configuration checks every link and negotiates formats; a chain that cannot end in YUV420P
  // fails here.
  if (ff::avfilter_graph_config(g.get(), nullptr) < 0) return -1;
  graph = std::move(g);
  in_video_filter = src;
  out_video_filter = sink;
  // The input properties are kept so GetVideoFrame can see when a decoded picture no longer fits
  // this graph.
  graph_width = frame->width;
  graph_height = frame->height;
  graph_format = frame->format;
  graph_sar = frame->sample_aspect_ratio;
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Decoding

// 1 and a picture; 0 when the packet gave none (flush marker, end of input, skipped picture);
// -1 when the queue was aborted.
int TVideoState::DecodeVideoPicture(AVFrame* frame) {
  TVideoDecodeRecord& vdec = video_dec.Mine();
  TCustomPlayer* p = Owner;
  AVCodecContext* ctx = video_ctx.get();
  for (;;) {
    // need_packet false means the decoder may still hold pictures, so receiving comes before
    // sending more input.
    if (!vdec.need_packet) {
      const int ret = ff::avcodec_receive_frame(ctx, frame);
      if (ret >= 0) {
        const int64_t dts = frame->pkt_dts;
        const int64_t rpts = frame->pts;
        if (dts != AV_NOPTS_VALUE) {
          // Decoded pictures whose dts or pts do not increase are counted. The two counts decide
          // between pts and dts below.
          if (dts <= vdec.last_dts_for_fault_detection) ++vdec.faulty_dts;
          vdec.last_dts_for_fault_detection = dts;
        }
        if (rpts != AV_NOPTS_VALUE) {
          if (rpts <= vdec.last_pts_for_fault_detection) ++vdec.faulty_pts;
          vdec.last_pts_for_fault_detection = rpts;
        }
        // A reorder value of 1 always takes the frame pts when present, and 0 takes dts unless dts
        // is missing. Any other value takes pts if it has faulted less often, e.g. faulty_pts 2 <
        // faulty_dts 5 picks pts.
        const int reorder = p->Fdecoder_reorder_pts;
        int64_t pts;
        if (rpts != AV_NOPTS_VALUE &&
            (reorder == 1 || (reorder != 0 && vdec.faulty_pts < vdec.faulty_dts) ||
             dts == AV_NOPTS_VALUE))
          pts = rpts;
        else if (dts != AV_NOPTS_VALUE)
          pts = dts;
        else
          pts = AV_NOPTS_VALUE;  // the picture follows the one before
        frame->pts = pts;
        // Pictures are dropped by an accumulating index. With skip 1 (or less) each one passes;
        // with skip 2.0 index 1 is dropped, index 2 passes and falls back to 0, so every second
        // picture is kept.
        vdec.skip_frames_index += 1;
        const float skip = skip_frames;
        if (vdec.skip_frames_index >= skip) {
          vdec.skip_frames_index -= std::max(skip, 1.0f);
          return 1;
        }
        ff::av_frame_unref(frame);
        continue;
      }
      // EAGAIN, EOF or an error all lead to fetching a packet. Only EOF while draining ends the
      // pictures.
      vdec.need_packet = true;
      if (ret == AVERROR_EOF && vdec.draining) {
        EndOfPictures();
        return 0;
      }
    }

    TQueuedPacket e;
    // A blocking get; a negative result means the queue was aborted.
    if (videoq.Get(e, true) < 0) return -1;
    // The flush marker of a seek. The decoder and graph are reset, then the thread waits until the
    // consumer has taken every queued slot or the queue is aborted, before timing is reset under
    // the lock.
    if (e.IsFlush()) {
      ff::avcodec_flush_buffers(ctx);
      vdec.draining = false;
      graph.reset();  // may hold pictures of before the seek
      in_video_filter = out_video_filter = nullptr;
      {
        std::unique_lock g(pictq_mutex);
        for (TPictureSlot& s : pictq) s.DueTime = 0;
        while (pictq_size > 0 && !videoq.Aborted()) pictq_cond.wait(g);
        video_current_pos = -1;
        // INT64_MIN ensures the first stamp after the seek is never counted as faulty.
        vdec.last_dts_for_fault_detection = INT64_MIN;
        vdec.last_pts_for_fault_detection = INT64_MIN;
        // The next pts minus this huge negative value is over 10 s. ComputeDueTime then uses
        // frame_last_delay (0), so the first new picture is due at the fresh frame_timer, i.e.
        // now.
        vdec.frame_last_pts = kNoPtsDouble;
        vdec.frame_last_delay = 0;
        vdec.frame_timer = NowSeconds();
        frame_timer_shift = 0;
      }
      // Dropping restarts with every picture passing.
      skip_frames = 1.0f;
      vdec.skip_frames_index = 0;
      vdec.serial = e.serial;
      // Tells VideoThread that the seek's flush marker has been handled.
      seek_flushed = 1;
      return 0;
    }
    // An empty packet marks the end of input. The first one sends a null packet to drain the
    // decoder; a second one, or a failed send, ends the pictures.
    if (e.IsEmpty()) {
      if (!vdec.draining) {  // let the decoder give out the pictures it still holds
        vdec.draining = true;
        if (ff::avcodec_send_packet(ctx, nullptr) >= 0) {
          vdec.need_packet = false;
          continue;
        }
      }
      EndOfPictures();
      return 0;
    }
    // A decoder that has been drained only accepts input again after a flush.
    if (vdec.draining) {  // more input after the end (the file grew)
      ff::avcodec_flush_buffers(ctx);
      vdec.draining = false;
    }
    const int ret = ff::avcodec_send_packet(ctx, e.pkt.get());
    // Errors other than EAGAIN skip this packet and fetch the next.
    if (ret < 0 && ret != AVERROR(EAGAIN)) continue;  // a broken packet is dropped
    vdec.need_packet = false;
  }
}

// No more pictures will come: a caller waiting for the first one after a seek goes on.
void TVideoState::EndOfPictures() {
  TCustomPlayer* p = Owner;
  // The seek flag is cleared only if no newer seek is requested. Setting the event wakes a caller
  // waiting for a picture.
  if (p->FSeeking && !seek_req) p->FSeeking = false;
  p->FPictEvent.Set();
  if (!EventEOF) PushEvent(kPicturesEndEvent);
}

// Returns 1 with a picture, its time in seconds (NaN without a stamp) and file position; returns 0
// or -1 as DecodeVideoPicture does.
int TVideoState::GetVideoFrame(AVFrame* frame, double& pts, int64_t& pos) {
  media::FramePtr decoded = media::MakeFrame();
  if (!decoded) return -1;
  for (;;) {
    // The sink is emptied first, since one input picture may give several output pictures or none.
    if (graph) {
      const int ret = ff::av_buffersink_get_frame(out_video_filter, frame);
      if (ret >= 0) {
        const AVRational tb = ff::av_buffersink_get_time_base(out_video_filter);
        pts = frame->pts == AV_NOPTS_VALUE ? std::numeric_limits<double>::quiet_NaN()
                                           : static_cast<double>(frame->pts) * av_q2d(tb);
        pos = frame->pkt_pos;
        return 1;
      }
      // EOF or an error from the sink drops the graph; the next decoded picture builds a new one.
      if (ret != AVERROR(EAGAIN)) {
        graph.reset();
        in_video_filter = out_video_filter = nullptr;
      }
    }
    const int ret = DecodeVideoPicture(decoded.get());
    if (ret <= 0) return ret;
    // A stream that changes, e.g. from 1280x720 to 1920x1080, gets a graph built for the new size.
    if (!graph || decoded->width != graph_width || decoded->height != graph_height ||
        decoded->format != graph_format || av_cmp_q(decoded->sample_aspect_ratio, graph_sar) != 0) {
      if (ConfigureVideoFilters(decoded.get()) < 0) return -1;
    }
    // Without flags the source takes the frame's references and resets it, so "decoded" can be
    // reused in the next round.
    if (ff::av_buffersrc_add_frame_flags(in_video_filter, decoded.get(), 0) < 0) return -1;
  }
}

void TVideoState::VideoThread() {
  TVideoDecodeRecord& vdec = video_dec.Mine();
  TCustomPlayer* p = Owner;
  media::FramePtr frame = media::MakeFrame();
  if (!frame) return;
  for (;;) {
    while (paused && !videoq.Aborted() && !seek_paused && !open_paused) SleepMs(10);
    double pts = 0;
    int64_t pos = -1;
    int ret = GetVideoFrame(frame.get(), pts, pos);
    // -1 (abort or failure) ends the thread. 0 (flush, end, dropped picture) loops.
    if (ret < 0) break;
    if (ret == 0) continue;
    // Shown although paused: the picture of a seek or an open while paused, or a single step.
    // Pictures decoded while playing wait for the resume when the playback pauses meanwhile.
    const bool show_paused = (paused && (seek_paused || open_paused)) || p->Fstep;
    // A picture decoded after the last seek's flush marker is the first one of the new position.
    const bool fresh = vdec.serial == seek_serial;
    // The first fresh picture of a completed seek clears the seek flags, so the pause loop holds
    // again.
    if (fresh && seek_done && seek_flushed) {
      seek_done = 0;
      seek_paused = 0;
    }
    ret = QueueDecodedPicture(frame.get(), pts, pos, show_paused);
    // The picture was copied into a slot, so the frame can be released for reuse.
    ff::av_frame_unref(frame.get());
    if (ret < 0) break;
    // Queuing may have waited; a seek executed meanwhile makes the picture stale.
    if (!fresh || vdec.serial != seek_serial) continue;
    // The seek is over before its waiters are woken.
    if (p->FSeeking && !seek_req) p->FSeeking = false;
    EventEOF = 0;
    p->FPictEvent.Set();
    // Fresh pictures step open_paused from 1 to 2; at 2, the next one resets it to 0 and sets the
    // pause state.
    if (open_paused > 1) {
      open_paused = 0;
      p->SetPlayState(psPause);
    } else if (open_paused == 1) {
      open_paused = 2;
    }
    // A single step pauses again once its picture has been queued.
    if (p->Fstep && !abort_request) TogglePausePlayback();
  }
  // The graph is freed on exit along with its filter pointers.
  graph.reset();
  in_video_filter = out_video_filter = nullptr;
}

int TVideoState::QueueDecodedPicture(AVFrame* frame, double pts, int64_t pos, bool show_paused) {
  // A missing stamp takes video_clock, the predicted time of this picture.
  if (!std::isnan(pts))  // a time stamp of 0 is a time like any other
    video_clock = pts;
  else
    pts = video_clock;
  // The duration of one picture: 25/1 fps gives 0.04 s. Without a frame rate the codec time base
  // is used, and without that 0.04. A repeat_pict of 1 adds half a picture, making 0.06.
  double frame_delay;
  if (video_frame_rate.num > 0 && video_frame_rate.den > 0)
    frame_delay = av_q2d(av_inv_q(video_frame_rate));
  else
    frame_delay = video_ctx && video_ctx->time_base.num > 0 ? av_q2d(video_ctx->time_base) : 0.04;
  frame_delay += frame->repeat_pict * (frame_delay * 0.5);
  video_clock = video_clock + frame_delay;
  return StorePictureSlot(frame, pts, pos, show_paused);
}

int TVideoState::StorePictureSlot(AVFrame* frame, double pts, int64_t pos, bool show_paused) {
  TCustomPlayer* p = Owner;
  // Sizes are rounded down to even for 4:2:0 chroma, so 1921 becomes 1920.
  const int w = frame->width & ~1;
  const int h = frame->height & ~1;
  int windex;
  {
    std::unique_lock g(pictq_mutex);
    // A full queue while not refreshing lowers skip_frames to the larger of (1 - factor) and
    // skip_frames·(1 - factor).
    if (pictq_size >= kPictureQueueSize && !refresh)
      skip_frames = std::max(1.0f - static_cast<float>(kFrameSkipFactor),
                             skip_frames * (1.0f - static_cast<float>(kFrameSkipFactor)));
    while (pictq_size >= kPictureQueueSize && !videoq.Aborted()) pictq_cond.wait(g);
    if (videoq.Aborted()) return -1;
    windex = pictq_windex;
    TPictureSlot& vp = pictq[windex];
    // A slot without an overlay, or of another size, is allocated by the play thread through
    // kAllocEvent. The lock is released while posting so that thread can take it, then the wait
    // lasts until Allocated is set or the queue aborts.
    if (!vp.Overlay || vp.Width != w || vp.Height != h) {
      vp.Allocated = false;
      alloc_width = w;
      alloc_height = h;
      alloc_fmt = frame->format;
      alloc_sar = frame->sample_aspect_ratio;
      g.unlock();
      if (!PushEvent(kAllocEvent)) return -1;
      g.lock();
      while (!vp.Allocated && !videoq.Aborted()) pictq_cond.wait(g);
      if (videoq.Aborted()) return -1;
    }
  }
  TPictureSlot& vp = pictq[windex];
  AVFrame* ov = vp.Overlay.get();
  if (ov && w > 0 && h > 0) {
    // A non-writable overlay still shares its buffer with another reference.
    if (!ff::av_frame_is_writable(ov)) {
      // The picture on screen still uses the buffer: take a fresh one.
      ff::av_frame_unref(ov);
      ov->format = AV_PIX_FMT_YUV420P;
      ov->width = w;
      ov->height = h;
      ff::av_frame_get_buffer(ov, 0);
    }
    // A failed allocation leaves data[0] null, and the copy is skipped.
    if (ov->data[0]) {
      uint8_t* src[4] = {frame->data[0], frame->data[1], frame->data[2], nullptr};
      int src_ls[4] = {frame->linesize[0], frame->linesize[1], frame->linesize[2], 0};
      // Flipping starts each plane at its last row and walks upward with negative strides. With h
      // = 720, luma starts at row 719 and chroma at row 359.
      if (p->FVerticalFlip) {
        src[0] += static_cast<ptrdiff_t>(h - 1) * src_ls[0];
        src[1] += static_cast<ptrdiff_t>(h / 2 - 1) * src_ls[1];
        src[2] += static_cast<ptrdiff_t>(h / 2 - 1) * src_ls[2];
        for (int i = 0; i < 3; ++i) src_ls[i] = -src_ls[i];
      }
      ff::av_image_copy(ov->data, ov->linesize, const_cast<const uint8_t**>(src), src_ls,
                        AV_PIX_FMT_YUV420P, w, h);
      // The hook receives the (possibly flipped) source planes and the copied overlay to draw on.
      p->VideoHookDispatch(src, src_ls, ov, pts, StartTime, w, h);
    }
  }
  // These fields are written outside the lock; the consumer cannot see the slot until pictq_size
  // grows under the lock below.
  vp.PTS = pts;
  vp.Pos = pos;
  vp.SampleAspect = frame->sample_aspect_ratio;
  vp.PixFmt = frame->format;
  vp.Serial = video_dec.Mine().serial;
  vp.ColorSpace = frame->colorspace;
  vp.ColorRange = frame->color_range;
  std::lock_guard g(pictq_mutex);
  vp.ShowWhilePaused = show_paused;
  // The write index wraps to 0 after the last slot.
  pictq_windex = (windex + 1) % kPictureQueueSize;
  vp.DueTime = ComputeDueTime(pts);
  ++pictq_size;
  return 0;
}

// Under pictq_mutex.
double TVideoState::ComputeDueTime(double pts) {
  TVideoDecodeRecord& vdec = video_dec.Mine();
  // The delay is the pts step. Steps outside (0, 10) s reuse the previous delay: a jump from 5.0
  // to 60.0 keeps the last 0.04.
  double delay = pts - vdec.frame_last_pts;
  if (delay <= 0 || delay >= 10.0)
    delay = vdec.frame_last_delay;
  else
    vdec.frame_last_delay = delay;
  vdec.frame_last_pts = pts;
  // Unless video is master, video behind the master clock by at least the threshold gets delay 0
  // and is shown at once. Video ahead gets twice the delay. Gaps of kNoSyncThreshold or more are
  // left alone.
  if (MasterSyncType() != AV_SYNC_VIDEO_MASTER) {
    const double diff = VideoClock() - MasterClock();
    const double threshold = std::max(delay, kSyncThreshold);
    if (std::fabs(diff) < kNoSyncThreshold) {
      if (diff <= -threshold)
        delay = 0;
      else if (diff >= threshold)
        delay = 2 * delay;
    }
  }
  // frame_timer accumulates due times; frame_timer_shift is applied once, then cleared.
  vdec.frame_timer += frame_timer_shift + delay;
  frame_timer_shift = 0;
  return vdec.frame_timer;
}

// Play thread, event 24.
void TVideoState::AllocatePicture() {
  // Answers kAllocEvent. The requested size is read under the lock and the buffer allocated
  // outside it.
  OpenSurface(false);
  int w, h, fmt, windex;
  {
    std::lock_guard g(pictq_mutex);
    w = alloc_width;
    h = alloc_height;
    fmt = alloc_fmt;
    windex = pictq_windex;
  }
  TPictureSlot& vp = pictq[windex];
  media::FramePtr ov = media::MakeFrame();
  if (ov) {
    ov->format = AV_PIX_FMT_YUV420P;
    ov->width = w;
    ov->height = h;
    // A zero size or a failed allocation leaves the overlay null. Allocated is still set, so the
    // waiting decoder goes on and skips the copy.
    if (w <= 0 || h <= 0 || ff::av_frame_get_buffer(ov.get(), 0) < 0) ov.reset();
  }
  std::lock_guard g(pictq_mutex);
  vp.Overlay = std::move(ov);
  vp.Width = w;
  vp.Height = h;
  vp.PixFmt = fmt;
  vp.Allocated = true;
  pictq_cond.notify_all();
}

// ---------------------------------------------------------------------------------------------
// Subtitles

void TVideoState::FreeSubtitleSlot(TSubtitleSlot& slot) {
  // Valid records whether the slot holds decoded data to free, so nothing is freed twice.
  if (slot.Valid) ff::avsubtitle_free(&slot.Subtitle);
  slot.Valid = false;
}

void TVideoState::SubtitleThread() {
  AVCodecContext* ctx = subtitle_ctx.get();
  for (;;) {
    while (paused && !subtitleq.Aborted() && !seek_paused) SleepMs(10);
    TQueuedPacket e;
    if (subtitleq.Get(e, true) < 0) break;
    if (e.IsFlush()) {
      ff::avcodec_flush_buffers(ctx);
      subtitle_dec.Mine().serial = e.serial;  // the display drops the subtitles of before the seek
      continue;
    }
    // Empty packets are ignored; subtitles are not drained.
    if (e.IsEmpty()) continue;
    int windex;
    {
      std::unique_lock g(subpq_mutex);
      while (subpq_size >= kSubpictureQueueSize && !subtitleq.Aborted()) subpq_cond.wait(g);
      if (subtitleq.Aborted()) break;
      windex = subpq_windex;
    }
    TSubtitleSlot& sp = subpq[windex];
    // A reused slot may still hold an old subtitle, so it is freed first.
    FreeSubtitleSlot(sp);
    // The time is in seconds in the subtitle time base; a missing stamp gives 0.
    const double pts = e.pkt->pts != AV_NOPTS_VALUE
                           ? static_cast<double>(e.pkt->pts) * av_q2d(subtitle_time_base)
                           : 0;
    int got = 0;
    // The struct is zeroed so the decoder writes into clean memory.
    std::memset(&sp.Subtitle, 0, sizeof(sp.Subtitle));
    const int ret = ff::avcodec_decode_subtitle2(ctx, &sp.Subtitle, &got, e.pkt.get());
    // A failed or empty decode skips the packet without advancing the queue.
    if (ret < 0 || !got) continue;
    sp.Valid = true;
    // Format 0 is a graphics subtitle in AVSubtitle. Any other format is freed and dropped.
    if (sp.Subtitle.format != 0) {
      FreeSubtitleSlot(sp);
      continue;
    }
    sp.PTS = pts;
    sp.Serial = subtitle_dec.Mine().serial;
    // Bitmap palettes are converted in place from ARGB to AYUV, keeping alpha, so they can be
    // blended onto YUV pictures. Opaque white becomes alpha 255, Y 235, U 128, V 128.
    for (unsigned i = 0; i < sp.Subtitle.num_rects; ++i) {
      AVSubtitleRect* r = sp.Subtitle.rects[i];
      if (r->type != SUBTITLE_BITMAP || !r->data[1]) continue;
      auto* pal = reinterpret_cast<uint32_t*>(r->data[1]);
      for (int j = 0; j < r->nb_colors; ++j) {
        const uint32_t c = pal[j];
        const int a = static_cast<int>(c >> 24), red = (c >> 16) & 0xff, green = (c >> 8) & 0xff,
                  blue = c & 0xff;
        const int y = RgbToYCcir(red, green, blue);
        const int u = RgbToUCcir(red, green, blue);
        const int v = RgbToVCcir(red, green, blue);
        pal[j] = (static_cast<uint32_t>(a) << 24) | (static_cast<uint32_t>(y) << 16) |
                 (static_cast<uint32_t>(u) << 8) | static_cast<uint32_t>(v);
      }
    }
    // The slot is published only after it has been fully written.
    std::lock_guard g(subpq_mutex);
    subpq_windex = (windex + 1) % kSubpictureQueueSize;
    ++subpq_size;
  }
}

}  // namespace trelvix::player
