// The audio side of a playback: SDL's device pulls bytes through the callback, which decodes the
// audio queue into signed 16-bit samples, hands them to the audio hook and the visualisation,
// corrects them towards the master clock when audio is not the master, and mixes them at the
// player's volume. Also the waveform and spectrum displays.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "media/ff_log.h"
#include "player/ff_player.h"
#include "player/player_messages.h"
#include "player/video_state.h"
#include "runtime/format.h"

namespace trelvix::player {
namespace {

// Wraps into [0, b) for positive b: Mod(-3, 10) takes -3 % 10 = -3, then adds 10 to give 7.
inline int Mod(int a, int b) {
  a %= b;
  return a < 0 ? a + b : a;
}

// Room for a chunk of `bytes` and the stretching of SynchronizeAudio (at most +10 %).
void EnsureRoom(std::vector<uint8_t>& buf, size_t bytes) {
  // Slack of one eighth plus 64 bytes: 4096 bytes need 4096 + 512 + 64 = 4672, while a 10 %
  // stretch of 4096 adds only about 410.
  const size_t need = bytes + bytes / 8 + 64;
  if (buf.size() < need) buf.resize(need);
}

}  // namespace

// Sets audio_rate, audio_channels and audio_hw_buf_size, on which the callback and clock
// arithmetic depend. A missing device only posts a warning and returns 0, leaving audio_dev at 0
// so FillAudio and AudioClose take the silent path.
int TVideoState::AudioOpen(AVCodecContext* ctx, std::string& error) {
  TAudioOutRecord& aout = audio_out.Mine();
  const int ch = ctx->ch_layout.nb_channels;
  SDL_AudioSpec wanted{};
  SDL_AudioSpec obtained{};
  wanted.freq = ctx->sample_rate;
  wanted.format = AUDIO_S16SYS;
  // Any count other than 1 or 2 asks for stereo, and ConvertAudioFrame remixes to it, e.g. 6
  // channels become 2.
  wanted.channels = static_cast<Uint8>(ch == 1 || ch == 2 ? ch : 2);
  wanted.silence = 0;
  wanted.samples = kSDLAudioBufferSamples;
  wanted.callback = &TVideoState::AudioCallback;
  wanted.userdata = this;
  // The only failing case, checked before any device is opened.
  if (wanted.freq <= 0) {
    error = "invalid sample rate";
    return -1;
  }
  SDL_AudioDeviceID dev = 0;
  std::string why = opts.sdl_audio_error;
  if (opts.sdl_audio) {
    dev = sdl::SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (dev == 0) why = sdl::SDL_GetError();
  }
  audio_rate = wanted.freq;
  audio_channels = wanted.channels;
  aout.src_fmt = AV_SAMPLE_FMT_S16;
  if (!aout.frame) aout.frame = media::MakeFrame();
  if (dev == 0) {
    // Without a device the file still plays, silently and on the system clock.
    audio_hw_buf_size = kSDLAudioBufferSamples * 2 * wanted.channels;
    WithOwner([&](TCustomPlayer* p) { p->ReportWarning(msg::kNoAudioDevice + why); });
    return 0;
  }
  audio_dev = dev;
  audio_hw_buf_size = static_cast<int>(obtained.size);
  return 0;
}

void TVideoState::AudioClose() {
  // Closing the device stops its callback; otherwise the silent thread is stopped and joined, so
  // no FillAudio runs after the record is handed over.
  if (audio_dev) {
    sdl::SDL_CloseAudioDevice(audio_dev);
    audio_dev = 0;
  } else {
    silent_audio_stop = true;
    silent_audio_tid.Join();
  }
  audio_out.HandOver();  // the sound has stopped: back to the closing thread
}

// Its own thread, without a sound device: takes the sound at the pace a device would.
void TVideoState::SilentAudioThread() {
  const int bytes = audio_hw_buf_size;
  std::vector<uint8_t> buffer(static_cast<size_t>(bytes));
  // One buffer's duration in microseconds, e.g. 1024 samples at 48000 Hz last 21333 µs. next
  // advances from a fixed start, so sleep jitter does not add up.
  const int64_t period = static_cast<int64_t>(kSDLAudioBufferSamples) * 1000000 / audio_rate;
  int64_t next = NowMicros();
  while (!silent_audio_stop && !audioq.Aborted()) {
    FillAudio(buffer.data(), bytes);
    // Sleeps are rounded up to whole milliseconds and capped at 10 ms, so the stop flag is seen
    // soon.
    next += period;
    for (int64_t now = NowMicros(); now < next && !silent_audio_stop; now = NowMicros())
      SleepMs(static_cast<int>(std::min<int64_t>((next - now + 999) / 1000, 10)));
    if (NowMicros() > next + 10 * period) next = NowMicros();  // do not catch up after a stall
  }
}

void TVideoState::AudioCallback(void* opaque, uint8_t* stream, int len) {
  static_cast<TVideoState*>(opaque)->FillAudio(stream, len);
}

// Drains the current chunk [audio_buf_index, audio_buf_size) into the stream, decoding a new chunk
// whenever it runs out, then derives device_clock. Runs on SDL's audio thread or on
// SilentAudioThread.
void TVideoState::FillAudio(uint8_t* stream, int len) {
  TAudioOutRecord& aout = audio_out.Mine();
  TCustomPlayer* p = Owner;
  const int64_t callback_time = NowMicros();
  audio_callback_time = callback_time;
  // SDL_MixAudioFormat adds into the stream, so it starts as silence; muted, deviceless or aborted
  // calls leave zeros.
  std::memset(stream, 0, static_cast<size_t>(len));
  const int hw_len = len;
  while (len > 0) {
    if (audio_buf_index >= audio_buf_size) {
      double pts = 0;
      int size = AudioDecodeFrame(pts);
      // After an abort the rest stays silent and device_clock is left as it was.
      if (audioq.Aborted()) return;
      audio_starved = size < 0 && !paused;
      aout.buf_silent = size < 0;
      // Nothing decoded: 1024 bytes of silence play instead. buf_silent makes the clock code
      // ignore them, and starvation is not reported while paused.
      if (size < 0) {
        aout.buf = aout.buf1.data();
        size = 1024;
        std::memset(aout.buf, 0, static_cast<size_t>(size));
      } else {
        // The hook and the display see the samples before SynchronizeAudio resizes the chunk.
        p->AudioHookDispatch(aout.buf, size, pts, StartTime, audio_rate, audio_channels);
        if (show_audio) UpdateSampleDisplay(aout.buf, size);
        size = SynchronizeAudio(aout.buf, size);
      }
      audio_buf_index = 0;
      audio_buf_size = size;
    }
    const int index = audio_buf_index;
    const int n = std::min(audio_buf_size - index, len);
    // Without a device the bytes are still consumed at device pace, only not mixed.
    if (!p->FMute && audio_dev)
      sdl::SDL_MixAudioFormat(stream, aout.buf + index, AUDIO_S16SYS, static_cast<Uint32>(n),
                              p->FAudioVolume);
    audio_buf_index = index + n;
    len -= n;
    stream += n;
  }
  // The device plays what it was just given after what it still holds (taken as one more
  // buffer; the silent path holds none): the sound heard now is that much behind the end of
  // what was handed over.
  const int bytes_per_sec = 2 * audio_channels * audio_rate;
  // Stereo at 48000 Hz is 192000 bytes/s: 4096 bytes left in the chunk put handed 0.0213 s before
  // audio_clock, and hw_len plus a 4096-byte device buffer put the heard position 8192 / 192000 ≈
  // 0.0427 s earlier still. Skipped after a seek until a timestamp of the new serial arrives.
  if (bytes_per_sec > 0 && aout.serial == seek_serial && !aout.clock_stale) {
    const int left = aout.buf_silent ? 0 : audio_buf_size - audio_buf_index;
    const double handed = audio_clock - static_cast<double>(left) / bytes_per_sec;
    const int buffered = audio_dev ? hw_len + audio_hw_buf_size : hw_len;
    device_clock.Set(handed - static_cast<double>(buffered) / bytes_per_sec, handed, callback_time);
  }
}

// Returns the byte size of the next chunk in aout.buf and its start time in pts, or -1 when
// paused, aborted or the queue yields nothing. It alternates between draining frames and feeding
// one packet, leaving audio_clock at the chunk's end.
int TVideoState::AudioDecodeFrame(double& pts) {
  TAudioOutRecord& aout = audio_out.Mine();
  AVCodecContext* ctx = audio_ctx.get();
  if (!ctx) return -1;
  for (;;) {
    if (paused || audioq.Aborted()) return -1;
    if (!aout.need_packet) {
      const int ret = ff::avcodec_receive_frame(ctx, aout.frame.get());
      if (ret >= 0) {
        AVFrame* f = aout.frame.get();
        const int64_t fpts =
            f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
        if (fpts != AV_NOPTS_VALUE) {
          audio_clock = static_cast<double>(fpts) * av_q2d(ctx->pkt_timebase);
          aout.clock_stale = false;
        }
        const int bytes = ConvertAudioFrame(f);
        ff::av_frame_unref(f);
        if (bytes <= 0) continue;
        pts = audio_clock;
        const int bytes_per_sec = 2 * audio_channels * audio_rate;
        audio_clock = audio_clock + static_cast<double>(bytes) / bytes_per_sec;
        return bytes;
      }
      // EAGAIN and EOF just mean the decoder needs more input; either way the loop turns to the
      // queue.
      if (ret != AVERROR(EAGAIN) && ret != AVERROR_EOF)
        media::TFFLogger::Post(Owner, media::llInfo, msg::kAudioDecodeFailed);
      aout.need_packet = true;
    }
    TQueuedPacket e;
    if (audioq.Get(e, false) <= 0) return -1;
    // A flush marks a seek: the decoder is reset, the serial adopted, and the clock held stale
    // until a timestamp arrives.
    if (e.IsFlush()) {
      ff::avcodec_flush_buffers(ctx);
      aout.serial = e.serial;
      aout.clock_stale = true;
      continue;
    }
    const int ret = ff::avcodec_send_packet(ctx, e.pkt.get());
    if (ret < 0 && ret != AVERROR(EAGAIN)) {
      media::TFFLogger::Post(Owner, media::llInfo, msg::kAudioDecodeFailed);
      continue;  // the packet is dropped
    }
    if (e.pkt->pts != AV_NOPTS_VALUE && ret >= 0) {
      audio_clock = static_cast<double>(e.pkt->pts) * av_q2d(ctx->pkt_timebase);
      aout.clock_stale = false;
    }
    aout.need_packet = false;
  }
}

// Produces interleaved signed 16-bit at audio_rate and audio_channels in buf1 or buf2, returning
// its byte count or -1.
int TVideoState::ConvertAudioFrame(const AVFrame* frame) {
  TAudioOutRecord& aout = audio_out.Mine();
  const int out_ch = audio_channels;
  const int out_rate = audio_rate;
  const int in_ch = frame->ch_layout.nb_channels;
  if (frame->nb_samples <= 0 || in_ch <= 0) return -1;
  // S16 is interleaved, so data[0] holds all channels and a plain copy suffices.
  if (frame->format == AV_SAMPLE_FMT_S16 && in_ch == out_ch && frame->sample_rate == out_rate) {
    const int bytes = frame->nb_samples * 2 * out_ch;
    EnsureRoom(aout.buf1, static_cast<size_t>(bytes));
    std::memcpy(aout.buf1.data(), frame->data[0], static_cast<size_t>(bytes));
    aout.buf = aout.buf1.data();
    return bytes;
  }
  AVChannelLayout in_layout{};
  // An unordered layout is replaced by the default for its channel count, so it can be compared
  // and given to the resampler.
  if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
    ff::av_channel_layout_default(&in_layout, in_ch);
  else
    ff::av_channel_layout_copy(&in_layout, &frame->ch_layout);
  // The resampler is rebuilt only when the input format, rate or layout changes, or none exists
  // yet.
  if (!aout.reformat_ctx || frame->format != aout.src_fmt || frame->sample_rate != aout.src_rate ||
      ff::av_channel_layout_compare(&in_layout, &aout.src_layout) != 0) {
    aout.reformat_ctx.reset();
    AVChannelLayout out_layout{};
    ff::av_channel_layout_default(&out_layout, out_ch);
    SwrContext* swr = nullptr;
    int ret = ff::swr_alloc_set_opts2(&swr, &out_layout, AV_SAMPLE_FMT_S16, out_rate, &in_layout,
                                      static_cast<AVSampleFormat>(frame->format),
                                      frame->sample_rate, 0, nullptr);
    if (ret >= 0) ret = ff::swr_init(swr);
    ff::av_channel_layout_uninit(&out_layout);
    if (ret < 0) {
      ff::swr_free(&swr);
      const char* from = ff::av_get_sample_fmt_name(static_cast<AVSampleFormat>(frame->format));
      Report(runtime::Format(msg::kCannotConvert, from ? from : "none",
                             ff::av_get_sample_fmt_name(AV_SAMPLE_FMT_S16)),
             false);
      ff::av_channel_layout_uninit(&in_layout);
      return -1;
    }
    aout.reformat_ctx.reset(swr);
    aout.src_fmt = frame->format;
    aout.src_rate = frame->sample_rate;
    ff::av_channel_layout_uninit(&aout.src_layout);
    ff::av_channel_layout_copy(&aout.src_layout, &in_layout);
  }
  ff::av_channel_layout_uninit(&in_layout);
  // An upper bound plus 32 samples, so the conversion stays inside buf2.
  const int max_out = ff::swr_get_out_samples(aout.reformat_ctx.get(), frame->nb_samples) + 32;
  EnsureRoom(aout.buf2, static_cast<size_t>(max_out) * 2 * out_ch);
  uint8_t* out[1] = {aout.buf2.data()};
  const int n =
      ff::swr_convert(aout.reformat_ctx.get(), out, max_out,
                      const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
  if (n < 0) {
    Report(msg::kAudioConvertFailed, false);
    return -1;
  }
  aout.buf = aout.buf2.data();
  return n * 2 * out_ch;
}

// Resizes a chunk in place so audio drifts towards the master clock; returns the new size. Does
// nothing when audio is the master.
int TVideoState::SynchronizeAudio(uint8_t* samples, int size) {
  TAudioOutRecord& aout = audio_out.Mine();
  const int sync = MasterSyncType();
  if (!((sync == AV_SYNC_VIDEO_MASTER && video_stream >= 0) || sync == AV_SYNC_EXTERNAL_CLOCK))
    return size;
  const int n = 2 * audio_channels;
  const double diff = AudioClock() - MasterClock();
  if (!(std::fabs(diff) < kNoSyncThreshold)) {  // too far apart (or not a number): start over
    aout.diff_avg_count = 0;
    aout.diff_cum = 0;
    return size;
  }
  // An exponentially weighted sum decaying by diff_avg_coef each call; the first kAudioDiffAvgNb
  // calls only warm it up.
  aout.diff_cum = diff + aout.diff_avg_coef * aout.diff_cum;
  if (aout.diff_avg_count < kAudioDiffAvgNb) {
    ++aout.diff_avg_count;
    return size;
  }
  // The weights 1 + coef + coef² … sum to 1 / (1 − coef), so this yields a weighted average.
  const double avg = aout.diff_cum * (1.0 - aout.diff_avg_coef);
  if (std::fabs(avg) < aout.diff_threshold) return size;
  // Stereo (n = 4), 4096 bytes (1024 frames), diff +0.01 s at 48000 Hz: 480 frames more gives
  // 6016, clamped to [3684, 4504] → 4504. Audio ahead grows the chunk; audio behind drops trailing
  // frames.
  int wanted = size + n * static_cast<int>(std::lround(diff * audio_rate));
  const int min_size = ((size / n) * 90 / 100) * n;
  const int max_size = ((size / n) * 110 / 100) * n;
  wanted = std::clamp(wanted, min_size, max_size);
  if (wanted > size && size >= n) {
    // Repeat the last sample frame (the buffers hold room for the extra 10 %).
    const uint8_t* last = samples + size - n;
    for (int pos = size; pos < wanted; pos += n)
      std::memcpy(samples + pos, last, static_cast<size_t>(n));
  }
  return wanted;
}

// Appends to the sample_array ring, wrapping at kSampleArraySize; the display reads these values
// with relaxed loads.
void TVideoState::UpdateSampleDisplay(const uint8_t* samples, int size) {
  const auto* s = reinterpret_cast<const int16_t*>(samples);
  int count = size / 2;
  int index = sample_array_index;
  while (count-- > 0) {
    sample_array[index].store(*s++, std::memory_order_relaxed);
    if (++index >= kSampleArraySize) index = 0;
  }
  sample_array_index = index;
}

// Draws a waveform over the area (show_audio 1) or one spectrum column per call, then updates the
// surface.
void TVideoState::DrawAudioDisplay() {
  TDisplayRecord& disp = display.Mine();
  TCustomPlayer* p = Owner;
  const int channels = audio_channels;
  const int w = width, h = height;
  if (channels <= 0 || w <= 0 || h <= 0) return;
  int nb_bits = 0;
  while ((1 << nb_bits) < 2 * h) ++nb_bits;
  const int nb_freq = 1 << (nb_bits - 1 < 0 ? 0 : nb_bits - 1);
  const int mode = show_audio;
  auto sample = [&](int i) {
    return static_cast<int>(sample_array[Mod(i, kSampleArraySize)].load(std::memory_order_relaxed));
  };

  int i_start;
  if (paused) {
    i_start = disp.last_i_start;
  } else {
    const int used = mode == 1 ? w : 2 * nb_freq;
    // Frames from the newest stored sample back to what is playing: those left in the chunk, minus
    // those played since the callback, plus twice the window as margin.
    int delay = (audio_buf_size - audio_buf_index) / (2 * channels);
    const int64_t cb_time = audio_callback_time;
    if (cb_time) {
      const int64_t elapsed = NowMicros() - cb_time;
      delay -= static_cast<int>((static_cast<int64_t>(audio_rate) * elapsed) / 1000000);
    }
    delay += 2 * used;
    if (delay < used) delay = used;
    i_start = Mod(sample_array_index - delay * channels, kSampleArraySize);
    if (mode == 1) {
      const int x = i_start;
      int best = INT_MIN;
      // Picks, about 1000 samples back, a start where samples 4 and 5 frames later differ in sign
      // and a − d is largest, so successive waveforms line up.
      for (int i = 0; i < 1000; i += channels) {
        const int idx = Mod(x - i, kSampleArraySize);
        const int a = sample(idx);
        const int b = sample(idx + 4 * channels);
        const int c = sample(idx + 5 * channels);
        const int d = sample(idx + 9 * channels);
        const int score = a - d;
        if (best < score && (b ^ c) < 0) {
          best = score;
          i_start = idx;
        }
      }
    }
    disp.last_i_start = i_start;
  }

  TVideoSurface& surface = *p->FSurface;
  const QRgb white = qRgb(255, 255, 255);
  if (mode == 1) {
    surface.Paint([&](QImage& img) {
      const QRect area = QRect(disp.xleft, disp.ytop, w, h).intersected(img.rect());
      for (int y = area.top(); y <= area.bottom(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        std::fill(line + area.left(), line + area.left() + area.width(), qRgb(0, 0, 0));
      }
      auto bar = [&](int x, int y, int bw, int bh) {
        const QRect r = QRect(x, y, bw, bh).intersected(area);
        for (int yy = r.top(); yy <= r.bottom(); ++yy) {
          auto* line = reinterpret_cast<QRgb*>(img.scanLine(yy));
          std::fill(line + r.left(), line + r.left() + r.width(), white);
        }
      };
      // Each channel gets a lane of h / channels rows. sample × h2 >> 15 maps full scale to just
      // under h2, 9/20 of the lane, either side of the centre.
      const int ch_h = h / channels;
      const int h2 = (ch_h * 9) / 20;
      for (int ch = 0; ch < channels; ++ch) {
        int i = i_start + ch;
        const int y1 = disp.ytop + ch * ch_h + ch_h / 2;
        for (int x = 0; x < w; ++x) {
          int y = (sample(i) * h2) >> 15;
          int ys = y1;
          if (y < 0) {
            y = -y;
            ys = y1 - y;
          }
          bar(disp.xleft + x, ys, 1, y);
          i += channels;
        }
      }
      for (int ch = 1; ch < channels; ++ch) bar(disp.xleft, disp.ytop + ch * ch_h, w, 1);
    });
    surface.Update();
    return;
  }

  const int nb_display_channels = std::min(channels, 2);
  // Rebuilt when the height changes nb_bits; the buffer holds 2 × nb_freq floats for each of up to
  // two channels.
  if (disp.rdft_bits != nb_bits) {
    if (disp.rdft) ff::av_rdft_end(disp.rdft);
    disp.rdft = ff::av_rdft_init(nb_bits, DFT_R2C);
    disp.rdft_bits = nb_bits;
    const size_t bytes = sizeof(float) * 4 * static_cast<size_t>(nb_freq);
    disp.rdft_data.reset(static_cast<float*>(ff::av_mallocz(bytes)));
  }
  if (!disp.rdft || !disp.rdft_data) return;
  for (int ch = 0; ch < nb_display_channels; ++ch) {
    float* data = disp.rdft_data.get() + static_cast<size_t>(2) * nb_freq * ch;
    int i = i_start + ch;
    for (int x = 0; x < 2 * nb_freq; ++x) {
      // A parabolic window, 1 mid-span and 0 at both ends, damps the cut edges; the transform then
      // runs in place.
      const double wnd = (x - nb_freq) * (1.0 / nb_freq);
      data[x] = static_cast<float>(sample(i) * (1.0 - wnd * wnd));
      i += channels;
    }
    ff::av_rdft_calc(disp.rdft, data);
  }
  const float* d0 = disp.rdft_data.get();
  const float* d1 = nb_display_channels == 2 ? d0 + 2 * nb_freq : d0;
  // Magnitudes are scaled by 1 / √nb_freq, square-rooted again and capped at 255: the first
  // channel gives red, the second green (mono reuses the first), blue their mean.
  const double wf = 1.0 / std::sqrt(static_cast<double>(nb_freq));
  // One column per call at xpos with low frequencies at the bottom, wrapping to xleft, so the
  // spectrum scrolls.
  if (disp.xpos < disp.xleft || disp.xpos >= disp.xleft + w) disp.xpos = disp.xleft;
  const int column = disp.xpos;
  surface.Paint([&](QImage& img) {
    if (column < 0 || column >= img.width()) return;
    for (int y = 0; y < h && y < nb_freq; ++y) {
      const int row = disp.ytop + h - 1 - y;
      if (row < 0 || row >= img.height()) continue;
      const int a = std::min(
          255, static_cast<int>(
                   std::sqrt(wf * std::sqrt(static_cast<double>(d0[2 * y]) * d0[2 * y] +
                                            static_cast<double>(d0[2 * y + 1]) * d0[2 * y + 1]))));
      const int b = std::min(
          255, static_cast<int>(
                   std::sqrt(wf * std::sqrt(static_cast<double>(d1[2 * y]) * d1[2 * y] +
                                            static_cast<double>(d1[2 * y + 1]) * d1[2 * y + 1]))));
      reinterpret_cast<QRgb*>(img.scanLine(row))[column] = qRgb(a, b, (a + b) / 2);
    }
  });
  surface.Update();
  if (++disp.xpos >= disp.xleft + w) disp.xpos = disp.xleft;
}

}  // namespace trelvix::player
