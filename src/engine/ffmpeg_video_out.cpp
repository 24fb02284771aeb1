// Video out: when each decoded picture is shown on the output's time line (held, repeated or
// dropped to a constant rate by its own time stamp, or passed on at its own time), and the
// picture made ready for the encoder (scaled here or on the encoder's thread).
#include <algorithm>
#include <cmath>

#include "engine/ffmpeg.h"
#include "engine/ffmpeg_messages.h"
#include "engine/transcode_streams.h"
#include "media/ff_load.h"
#include "media/ff_log.h"
#include "runtime/format.h"

namespace trelvix::engine {
namespace {

using media::llError;
using media::llVerbose;
using runtime::Format;

constexpr AVRational kTimeBaseQ{1, AV_TIME_BASE};

}  // namespace

bool TCustomFFmpeg::ConstantFrameRate(const TAVOutputStream& ost) const {
  if (Fvideo_sync_method == 0 || Fvideo_sync_method == 2) return false;
  const AVOutputFormat* ofmt = Foutput_files[ost.file_index]->ctx->oformat;
  return Fvideo_sync_method > 0 || !(ofmt->flags & AVFMT_VARIABLE_FPS);
}

void TCustomFFmpeg::DoVideoOut(TTranscodeState& r, TAVOutputStream& ost, TAVInputStream& ist,
                               AVFrame* in) {
  // When the picture is shown. It is due at its own time (in encoder ticks). At a constant rate
  // the picture before it is held over every tick until then, and this one from its tick on
  // until the next is due: so each is shown at its own time, the last one held over a gap, and
  // pictures that come faster than the rate give way to the latest due at each tick.
  AVCodecContext* enc = ost.enc;
  const bool constant = ConstantFrameRate(ost);
  double due = static_cast<double>(r.ist[ost.sync_index]->clock.pts - Fstart_time) / AV_TIME_BASE /
               av_q2d(enc->time_base);
  if (constant && !ost.phase_set) {
    // Pictures that begin up to a tick and a half after the output (a sound encoder's priming
    // moves the sound a little earlier) keep their times on the output's ticks, not a fraction
    // past each; the first is not repeated for the start.
    ost.phase_set = true;
    const double phase = due - static_cast<double>(ost.sync_opts);
    if (phase > 0 && phase < 1.5) ost.tick_phase = phase;
  }
  due -= ost.tick_phase;
  // A time further off than any gap kept (the input's leaps are judged before, so only a damaged
  // value the judgement could not see gets here: a stream's very first) moves the picture time
  // line instead of repeating or dropping pictures over it.
  const double limit = Fdts_delta_threshold / av_q2d(enc->time_base);
  if (std::fabs(due - static_cast<double>(ost.sync_opts)) > limit) {
    ost.tick_phase += due - static_cast<double>(ost.sync_opts);
    due = static_cast<double>(ost.sync_opts);
  }
  int nb_frames = 1;
  if (constant) {
    // Time stamps a tick off (rounded, or a decoder that labels a picture with the next one's
    // time) do not repeat a picture: only a wait of more than 1.1 ticks past the held one's
    // own tick does.
    int64_t ticks = TicksToFill(ost.sync_opts, due);
    if (due - static_cast<double>(ost.sync_opts) <= 2.1) ticks = std::min<int64_t>(ticks, 1);
    ShowHeld(r, ost, ticks);
  } else if (Fvideo_sync_method != 0) {
    // Variable rate: each picture once, at its own time, unless it comes too early.
    const double vdelta = due - static_cast<double>(ost.sync_opts);
    if (vdelta <= -0.6)
      nb_frames = 0;
    else if (vdelta > 0.6)
      ost.sync_opts = std::llround(due);
  } else {
    ost.sync_opts = std::llround(due);
  }
  if (nb_frames == 0) {
    ++Fnb_frames_drop;
    FShowDupOrDrop = true;
    if (Fverbose > 2) LogF(llVerbose, "%s", msg::kDrop);
    return;
  }
  if (ost.frame_number >= Fmax_frames[mkVideo]) return;

  AVFrame* picture = in;
  const int cw = in->width - ost.leftBand - ost.rightBand;
  const int ch = in->height - ost.topBand - ost.bottomBand;
  if (!FEnableFilter && (cw != ost.resample_width || ch != ost.resample_height ||
                         in->format != ost.resample_pix_fmt)) {
    LogF(media::llQuiet, msg::kFrameSizeChanged, ist.file_index, ist.index, in->width, in->height,
         ff::av_get_pix_fmt_name(static_cast<AVPixelFormat>(in->format)));
    if (!ost.video_resample) {
      // A picture the encoder cannot take as it is now goes through the scaler from here on.
      ost.video_resample = true;
      ost.original_width = ost.resample_width + ost.leftBand + ost.rightBand;
      ost.original_height = ost.resample_height + ost.topBand + ost.bottomBand;
    }
    if (ost.original_height > 0 && ost.original_width > 0) {
      const auto even = [](int v) { return v & ~1; };
      ost.topBand = even(ost.original_topBand * in->height / ost.original_height);
      ost.bottomBand = even(ost.original_bottomBand * in->height / ost.original_height);
      ost.leftBand = even(ost.original_leftBand * in->width / ost.original_width);
      ost.rightBand = even(ost.original_rightBand * in->width / ost.original_width);
    }
    ost.resample_width = in->width - ost.leftBand - ost.rightBand;
    ost.resample_height = in->height - ost.topBand - ost.bottomBand;
    ost.resample_pix_fmt = in->format;
  }
  // Output hooks and previews need the scaled picture here; otherwise, when the encoder runs
  // apart, its thread scales the picture too, beside this one.
  const bool output_hooks = FOnOutputVideoHook || PostHooks() != 0;
  THeldPicture& held = ost.held;
  held.Release();
  const TPictureBand band = r.in_band.For(in) ? r.in_band : TPictureBand{};
  if (ost.video_resample) {
    if (!ost.pict_tmp) {
      ost.pict_tmp = media::MakeFrame();
      if (!ost.pict_tmp) throw FFmpegException(msg::kTempPicture);
      ost.pict_tmp->format = enc->pix_fmt;
      ost.pict_tmp->width = enc->width;
      ost.pict_tmp->height = enc->height;
      if (ff::av_frame_get_buffer(ost.pict_tmp.get(), 0) < 0)
        throw FFmpegException(msg::kTempPicture);
    }
    held.spec = {ost.resample_width, ost.resample_height, ost.resample_pix_fmt,
                 ost.leftBand,       ost.topBand,         enc->width,
                 enc->height,        enc->pix_fmt,        Fsws_flags};
    if (!ost.scaler.Prepare(held.spec)) throw FFmpegException(msg::kResampleContext);
    if (!output_hooks && EncodesApart(ost)) {
      // Scaled apart: the picture carries only the properties; the encoder's thread scales the
      // source (held by reference until then).
      if (ff::av_frame_ref(held.source.get(), in) < 0 ||
          (band.band && ff::av_frame_ref(held.band.get(), band.band) < 0))
        throw FFmpegException(msg::kVideoEncodingFailed);
      held.band_top = band.top;
    } else {
      if (ff::av_frame_make_writable(ost.pict_tmp.get()) < 0)
        throw FFmpegException(msg::kTempPicture);
      if (!ost.scaler.Scale(held.spec, in, ost.pict_tmp.get(), band.band, band.top))
        throw FFmpegException(msg::kResampleContext);
    }
    picture = ost.pict_tmp.get();
  } else {
    // The decoder's picture is handed on by reference, not copied.
    if (ff::av_frame_ref(held.ref.get(), picture) < 0)
      throw FFmpegException(msg::kVideoEncodingFailed);
    picture = held.ref.get();
  }
  picture->interlaced_frame = in->interlaced_frame;
  if (enc->flags & (AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME))
    picture->top_field_first = Ftop_field_first == -1 ? in->top_field_first : Ftop_field_first;
  picture->quality =
      static_cast<int>(std::lround(Fsame_quality ? ist.quality : ost.setup->quality));
  if (!Fme_threshold) picture->pict_type = AV_PICTURE_TYPE_NONE;
  // The encoder takes the pixel aspect a filter graph gives; it is set where the picture is
  // encoded, on the encoder's own thread.
  picture->sample_aspect_ratio = ost.filter_graph ? in->sample_aspect_ratio : AVRational{0, 1};
  held.frame = picture;
  held.shown = 0;
  held.output_hooks = output_hooks;
  if (!constant) {
    ShowHeld(r, ost, nb_frames);
    held.Release();
  }
}

void TCustomFFmpeg::ShowHeld(TTranscodeState& r, TAVOutputStream& ost, int64_t ticks) {
  THeldPicture& held = ost.held;
  // Before the first picture there is none to hold: the first covers the ticks up to its own.
  if (!held.frame) return;
  const int64_t left = int64_t{Fmax_frames[mkVideo]} - ost.frame_number;
  const int64_t n = std::min(ticks, left);
  if (n <= 0) {
    if (held.shown == 0 && ticks <= 0) {
      ++Fnb_frames_drop;
      FShowDupOrDrop = true;
      if (Fverbose > 2) LogF(llVerbose, "%s", msg::kDrop);
    }
    return;
  }
  const int64_t dups = held.shown == 0 ? n - 1 : n;
  if (dups > 0) {
    Fnb_frames_dup += static_cast<int>(dups);
    FShowDupOrDrop = true;
    if (Fverbose > 2) LogF(llVerbose, msg::kDup, static_cast<int>(dups));
  }
  const TPictureBand band{held.source.get(), held.band->buf[0] ? held.band.get() : nullptr,
                          held.band_top};
  for (int64_t i = 0; i < n; ++i) {
    if (FBroken) break;
    AVFrame* frame = held.frame;
    frame->pts = ost.sync_opts;
    frame->pkt_duration = 1;
    if (held.output_hooks) RunOutputHooks(r, ost, frame);
    if (held.source->buf[0])
      EncodeVideo(r, ost, frame, held.source.get(), &held.spec, &band);
    else
      EncodeVideo(r, ost, frame);
    ++ost.sync_opts;
    ++ost.frame_number;
    ++held.shown;
  }
  ost.last_pts_us = ff::av_rescale_q(ost.sync_opts, ost.enc->time_base, kTimeBaseQ);
}

void TCustomFFmpeg::FinishVideo(TTranscodeState& r, TAVOutputStream& ost) {
  THeldPicture& held = ost.held;
  if (!held.frame) return;
  // The last picture lasts until the stream's end: its own time plus its duration.
  const TStreamClock& clock = r.ist[ost.sync_index]->clock;
  const int64_t end = clock.next_pts != kNoValue ? clock.next_pts : clock.pts;
  const double due =
      static_cast<double>(end - Fstart_time) / AV_TIME_BASE / av_q2d(ost.enc->time_base) -
      ost.tick_phase;
  int64_t ticks = TicksToFill(ost.sync_opts, due);
  if (due - static_cast<double>(ost.sync_opts) <= 2.1) ticks = std::min<int64_t>(ticks, 1);
  if (ticks == 0 && held.shown == 0) ticks = 1;  // a picture is never lost at the end
  ShowHeld(r, ost, ticks);
  held.Release();
}

}  // namespace trelvix::engine
