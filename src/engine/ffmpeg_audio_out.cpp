// Audio out: decoded sound kept in step with its time stamps (silence over a gap, samples dropped
// where sound overlaps, drift stretched), resampled to the encoder's format and framed through
// the FIFO.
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

void TCustomFFmpeg::DoAudioOut(TTranscodeState& r, TAVOutputStream& ost, TAVInputStream& ist,
                               const int16_t* samples, int nb_samples) {
  AVCodecContext* enc = ost.enc;
  AVCodecContext* dec = ist.dec.get();
  const int in_ch = ist.to_s16_channels;
  const int in_rate = ist.to_s16_rate;
  const int out_ch = enc->ch_layout.nb_channels;
  const int out_rate = enc->sample_rate;
  if (in_ch != out_ch) ost.audio_resample = true;

  if (!ost.resample || ost.resample_in_rate != in_rate || ost.resample_in_channels != in_ch) {
    if (dec->sample_fmt != AV_SAMPLE_FMT_S16 && Fverbose > 0 && ost.audio_resample && !ost.resample)
      LogF(llVerbose, "%s", msg::kS16Warning);
    SwrContext* swr = nullptr;
    AVChannelLayout in_layout{};
    if (ist.to_s16_mask && __builtin_popcountll(ist.to_s16_mask) == in_ch)
      ff::av_channel_layout_from_mask(&in_layout, ist.to_s16_mask);
    else
      ff::av_channel_layout_default(&in_layout, in_ch);
    bool ok = ff::swr_alloc_set_opts2(&swr, &enc->ch_layout, enc->sample_fmt, out_rate, &in_layout,
                                      AV_SAMPLE_FMT_S16, in_rate, 0, nullptr) >= 0;
    if (ok && in_ch > 2 && out_ch < in_ch) {
      // Surround to fewer channels: centre and surrounds at -3 dB, the LFE left out, and the
      // mix scaled so that no output sample can exceed full scale.
      ff::av_opt_set_double(swr, "center_mix_level", M_SQRT1_2, 0);
      ff::av_opt_set_double(swr, "surround_mix_level", M_SQRT1_2, 0);
      ff::av_opt_set_double(swr, "lfe_mix_level", 0.0, 0);
      ff::av_opt_set_double(swr, "rematrix_maxval", 1.0, 0);
    }
    ok = ok && ff::swr_init(swr) >= 0;
    ff::av_channel_layout_uninit(&in_layout);
    if (!ok) {
      ff::swr_free(&swr);
      if (ost.audio_resample)
        throw FFmpegException(Format(msg::kCannotResample, in_ch, in_rate, out_ch, out_rate));
      throw FFmpegException(
          Format(msg::kCannotConvert, "s16", ff::av_get_sample_fmt_name(enc->sample_fmt)));
    }
    ost.resample.reset(swr);
    ost.resample_in_rate = in_rate;
    ost.resample_in_channels = in_ch;
  }
  SwrContext* swr = ost.resample.get();

  // Keeping the sound in step, the one place that does: where this block is due on the output's
  // time line against where the output stands (samples written, and those still in the FIFO
  // and the resampler). A step beyond the drift threshold (a gap in the sound, or sound that
  // overlaps) is closed with silence or by dropping samples, so the samples after it play at
  // their own time; at the start, with a sync method, any step over 50 samples. Smaller drift is
  // stretched by the resampler when the sync method allows it, and otherwise left alone: the
  // samples go on one after the other.
  const int64_t pending = ff::av_audio_fifo_size(ost.fifo.get()) + ff::swr_get_delay(swr, out_rate);
  const int64_t sync_pts = r.ist[ost.sync_index]->clock.pts;
  bool& at_start = ist.clock.is_start;
  const int16_t* in = samples;
  int in_n = nb_samples;
  double delta =
      static_cast<double>(sync_pts - Fstart_time - ost.time_shift) / 1000000.0 * out_rate -
      static_cast<double>(ost.sync_opts) - static_cast<double>(pending);
  // A step further off than any gap kept (only a damaged value the input's judgement could not
  // see gets here) moves the sound's time line instead of filling or dropping over it.
  if (std::fabs(delta) > Fdts_delta_threshold * out_rate) {
    ost.time_shift += std::llround(delta / out_rate * 1000000.0);
    delta = 0;
  }
  const int sample_delta = static_cast<int>(delta * in_rate / out_rate);
  const bool beyond_threshold = std::fabs(delta) > Faudio_drift_threshold * out_rate;
  const bool step =
      std::fabs(delta) > 50 && (beyond_threshold || (Faudio_sync_method != 0 && at_start));
  if (step && sample_delta < 0) {
    const int drop = std::min(-sample_delta, in_n);
    in += static_cast<ptrdiff_t>(drop) * in_ch;
    in_n -= drop;
    if (Fverbose > 2) LogF(llVerbose, msg::kDiscarding, static_cast<int>(-delta));
    if (in_n <= 0) return;
    at_start = false;
  } else if (step && sample_delta > 0) {
    const size_t need = static_cast<size_t>(sample_delta + in_n) * in_ch;
    if (r.silence.size() < need) r.silence.resize(need);
    std::fill_n(r.silence.begin(), static_cast<size_t>(sample_delta) * in_ch, int16_t{0});
    std::copy_n(in, static_cast<size_t>(in_n) * in_ch,
                r.silence.begin() + static_cast<ptrdiff_t>(sample_delta) * in_ch);
    in = r.silence.data();
    in_n += sample_delta;
    at_start = false;
    if (Fverbose > 2) LogF(llVerbose, msg::kAddingSilence, static_cast<int>(delta));
  } else if (Faudio_sync_method > 1 && std::fabs(delta) > 50) {
    const int comp = std::clamp(static_cast<int>(delta), -Faudio_sync_method, Faudio_sync_method);
    if (Fverbose > 2) LogF(llVerbose, msg::kCompensating, delta, comp, out_rate);
    ff::swr_set_compensation(swr, comp, out_rate);
  }

  // Resample or convert into the encoder's format, then frame through the FIFO.
  const int out_max = ff::swr_get_out_samples(swr, in_n) + 16;
  if (!ost.conv_buf || ost.conv_samples < out_max) {
    if (ost.conv_buf) {
      ff::av_freep(&ost.conv_buf[0]);
      ff::av_freep(&ost.conv_buf);
    }
    const int alloc = std::max(out_max, 8192);
    // One plane pointer per channel for planar formats, however many channels there are.
    ost.conv_buf = static_cast<uint8_t**>(
        ff::av_mallocz(static_cast<size_t>(std::max(out_ch, 1)) * sizeof(uint8_t*)));
    if (!ost.conv_buf ||
        ff::av_samples_alloc(ost.conv_buf, nullptr, out_ch, alloc, enc->sample_fmt, 0) < 0)
      throw FFmpegException(msg::kBufferSizesTooLarge);
    ost.conv_samples = alloc;
  }
  const uint8_t* src = reinterpret_cast<const uint8_t*>(in);
  const int got = ff::swr_convert(swr, ost.conv_buf, out_max, &src, in_n);
  if (got < 0) {
    if (Fexit_on_error) throw FFmpegException("av_audio_convert() failed");
    LogF(llError, "%s", "av_audio_convert() failed");
    return;
  }
  AVAudioFifo* fifo = ost.fifo.get();
  const int frame_size = enc->frame_size;
  if (frame_size > 1) {
    if (got > 0 && ff::av_audio_fifo_write(fifo, reinterpret_cast<void**>(ost.conv_buf), got) < got)
      throw FFmpegException(msg::kFifoRealloc);
    AVFrame* f = ost.audio_frame.get();
    while (ff::av_audio_fifo_size(fifo) >= frame_size) {
      if (f->nb_samples != frame_size || !f->buf[0]) {
        ff::av_frame_unref(f);
        f->nb_samples = frame_size;
        f->format = enc->sample_fmt;
        ff::av_channel_layout_copy(&f->ch_layout, &enc->ch_layout);
        f->sample_rate = out_rate;
        if (ff::av_frame_get_buffer(f, 0) < 0) throw FFmpegException(msg::kAudioEncodingFailed);
      } else if (ff::av_frame_make_writable(f) < 0) {
        throw FFmpegException(msg::kAudioEncodingFailed);
      }
      ff::av_audio_fifo_read(fifo, reinterpret_cast<void**>(f->extended_data), frame_size);
      f->pts = ost.sync_opts;
      EncodeAndWrite(r, ost, f);
      ost.sync_opts += frame_size;
    }
  } else if (got > 0) {
    // PCM-like encoders take every block as it is.
    AVFrame* f = ost.audio_frame.get();
    ff::av_frame_unref(f);
    f->nb_samples = got;
    f->format = enc->sample_fmt;
    ff::av_channel_layout_copy(&f->ch_layout, &enc->ch_layout);
    f->sample_rate = out_rate;
    if (ff::av_frame_get_buffer(f, 0) < 0) throw FFmpegException(msg::kAudioEncodingFailed);
    ff::av_samples_copy(f->extended_data, ost.conv_buf, 0, 0, got, out_ch, enc->sample_fmt);
    f->pts = ost.sync_opts;
    EncodeAndWrite(r, ost, f);
    ost.sync_opts += got;
  }
  ost.last_pts_us = ff::av_rescale(ost.sync_opts, 1000000, out_rate);
}

void TCustomFFmpeg::DrainResampler(TTranscodeState& r, TAVOutputStream& ost) {
  AVCodecContext* enc = ost.enc;
  if (!ost.resample || !ost.conv_buf) return;
  for (;;) {
    const int got = ff::swr_convert(ost.resample.get(), ost.conv_buf, ost.conv_samples, nullptr, 0);
    if (got <= 0) break;
    if (enc->frame_size > 1) {
      if (ff::av_audio_fifo_write(ost.fifo.get(), reinterpret_cast<void**>(ost.conv_buf), got) <
          got)
        throw FFmpegException(msg::kFifoRealloc);
      continue;
    }
    AVFrame* f = ost.audio_frame.get();
    ff::av_frame_unref(f);
    f->nb_samples = got;
    f->format = enc->sample_fmt;
    ff::av_channel_layout_copy(&f->ch_layout, &enc->ch_layout);
    f->sample_rate = enc->sample_rate;
    if (ff::av_frame_get_buffer(f, 0) < 0) throw FFmpegException(msg::kAudioEncodingFailed);
    ff::av_samples_copy(f->extended_data, ost.conv_buf, 0, 0, got, enc->ch_layout.nb_channels,
                        enc->sample_fmt);
    f->pts = ost.sync_opts;
    EncodeAndWrite(r, ost, f);
    ost.sync_opts += got;
  }
  ost.last_pts_us = ff::av_rescale(ost.sync_opts, 1000000, enc->sample_rate);
}

}  // namespace trelvix::engine
