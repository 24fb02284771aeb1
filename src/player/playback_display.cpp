// The refresh ticker and the display: showing pictures when they are due, dropping late ones,
// subtitles, and drawing into the video surface (aspect, letterboxing). Play thread unless noted.
#include <algorithm>
#include <cmath>

#include "player/ff_player.h"
#include "player/player_messages.h"
#include "player/video_state.h"

namespace trelvix::player {
namespace {

// Blends one palette-indexed subtitle rectangle (YUVA palette) into a YUV 4:2:0 picture.
void BlendSubrect(AVFrame* dst, const AVSubtitleRect* rect) {
  // Only bitmap rectangles with both an index plane (data[0]) and a palette (data[1]) are blended;
  // text or ASS rectangles, and bitmaps without a palette, leave the picture untouched.
  if (!rect || rect->type != SUBTITLE_BITMAP || !rect->data[0] || !rect->data[1]) return;
  const int dw = dst->width, dh = dst->height;
  // The rectangle is clipped to the picture. For example, x = -10, w = 30 and dw = 20 give x0 = 0
  // and x1 = 20, so only the visible part is walked, while indexes stay relative to rect->x and
  // rect->y.
  const int x0 = std::clamp(rect->x, 0, dw), y0 = std::clamp(rect->y, 0, dh);
  const int x1 = std::clamp(rect->x + rect->w, 0, dw), y1 = std::clamp(rect->y + rect->h, 0, dh);
  if (x0 >= x1 || y0 >= y1) return;
  // Each palette entry is read as alpha in the top byte, then Y, U and V in the lower three bytes,
  // matching the shifts used below.
  const auto* pal = reinterpret_cast<const uint32_t*>(rect->data[1]);
  // The lambda returns 0, which is alpha 0, for points outside the clipped area or for an index at
  // or past nb_colors. A 2 x 2 chroma block at an odd edge therefore counts only its covered
  // pixels.
  auto pixel = [&](int x, int y) -> uint32_t {
    if (x < x0 || x >= x1 || y < y0 || y >= y1) return 0;  // outside: transparent
    // The index plane is addressed from the rectangle's own origin, not from the clipped x0/y0, so
    // a rectangle that starts left of or above the picture still reads the right source pixel.
    const uint8_t idx = rect->data[0][(y - rect->y) * rect->linesize[0] + (x - rect->x)];
    return idx < rect->nb_colors ? pal[idx] : 0;
  };
  // Luma, per pixel.
  for (int y = y0; y < y1; ++y) {
    uint8_t* line = dst->data[0] + static_cast<ptrdiff_t>(y) * dst->linesize[0];
    for (int x = x0; x < x1; ++x) {
      const uint32_t c = pixel(x, y);
      const int a = static_cast<int>(c >> 24);
      const int py = (c >> 16) & 0xff;
      // Linear blend in which a = 255 replaces the luma and a = 0 keeps it. For example, line =
      // 100, py = 200 and a = 128 give 100 + 12800 / 255 = 150.
      line[x] = static_cast<uint8_t>(line[x] + a * (py - line[x]) / 255);
    }
  }
  // Chroma, per 2 x 2 block from the covered pixels (partial blocks at odd edges).
  for (int cy = y0 / 2; cy <= (y1 - 1) / 2; ++cy) {
    uint8_t* u_line = dst->data[1] + static_cast<ptrdiff_t>(cy) * dst->linesize[1];
    uint8_t* v_line = dst->data[2] + static_cast<ptrdiff_t>(cy) * dst->linesize[2];
    for (int cx = x0 / 2; cx <= (x1 - 1) / 2; ++cx) {
      int sum_a = 0, sum_u = 0, sum_v = 0;
      for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx) {
          const uint32_t c = pixel(2 * cx + dx, 2 * cy + dy);
          const int a = static_cast<int>(c >> 24);
          sum_a += a;
          sum_u += a * static_cast<int>((c >> 8) & 0xff);
          sum_v += a * static_cast<int>(c & 0xff);
        }
      // A block with no covered opaque pixel keeps its chroma.
      if (sum_a == 0) continue;
      // full = 1020 is the summed alpha of a fully opaque 2 x 2 block. With two opaque pixels,
      // sum_a = 510, so the result is half the old chroma and half the two pixels' mean.
      const int full = 4 * 255;
      u_line[cx] = static_cast<uint8_t>((u_line[cx] * (full - sum_a) + sum_u) / full);
      v_line[cx] = static_cast<uint8_t>((v_line[cx] * (full - sum_a) + sum_v) / full);
    }
  }
}

}  // namespace

// Its own thread: ticks the event loop.
void TVideoState::RefreshThread() {
  // The loop ticks until abort. While refresh is 1, no further event is queued, so slow handling
  // never piles up refresh events. A failed push sets refresh back to 0 so the next tick tries
  // again.
  while (!abort_request) {
    if (refresh != 1) {
      refresh = 1;
      if (!PushEvent(kRefreshEvent)) refresh = 0;
    }
    // Ticks every Frdftspeed ms while the audio visualisation is shown, otherwise every 5 ms. The
    // max with 1 keeps a zero or negative speed from turning the loop into a busy spin.
    const int ms = (audio_stream >= 0 && show_audio) ? Owner->Frdftspeed.load() : 5;
    SleepMs(std::max(ms, 1));
  }
}

// Under subpq_mutex: subtitles decoded before the last seek go unseen, so that the queue makes
// room for those of the new position.
void TVideoState::DropStaleSubtitles() {
  // The serial is read once, so the whole loop compares against a single value even if a seek
  // raises seek_serial meanwhile.
  const int serial = seek_serial;
  bool dropped = false;
  // Drops only from the read end of the ring and stops at the first slot of the current serial.
  // The read index wraps modulo kSubpictureQueueSize.
  while (subpq_size > 0 && subpq[subpq_rindex].Serial != serial) {
    FreeSubtitleSlot(subpq[subpq_rindex]);
    subpq_rindex = (subpq_rindex + 1) % kSubpictureQueueSize;
    --subpq_size;
    dropped = true;
  }
  // Wakes whoever waits on subpq_cond for free slots; no notify is made when nothing was dropped.
  if (dropped) subpq_cond.notify_all();
}

// With dequeue false the current picture is only redrawn. Otherwise the loop walks the picture
// queue: it drops stale or late pictures, returns while the head is not yet due, and shows at most
// one picture per call. UpdatePosition runs only when no picture was dropped during the call.
void TVideoState::RefreshVideo(bool dequeue) {
  TCustomPlayer* p = Owner;
  if (subtitle_stream >= 0) {
    std::lock_guard sg(subpq_mutex);
    DropStaleSubtitles();
  }
  // Without video, a refresh only redraws the audio visualisation (if there is audio) and reports
  // the position.
  if (video_stream < 0) {
    if (audio_stream >= 0) DisplayCurrent();
    p->UpdatePosition();
    return;
  }
  if (!dequeue) {  // a redraw: show again what is on screen
    DisplayCurrent();
    return;
  }
  bool shown = true;
  for (;;) {
    std::unique_lock g(pictq_mutex);
    // An empty queue ends the call with shown still true, so the position is still reported.
    if (pictq_size == 0) break;
    const double now = NowSeconds();
    TPictureSlot* vp = &pictq[pictq_rindex];
    const double due = vp->DueTime;
    // Returning here skips UpdatePosition; the head picture waits for a later tick.
    if (now < due) return;
    const int size = pictq_size;
    // The following picture's due time is known only when at least two pictures are queued;
    // otherwise it is 0 and unused.
    const double next_due = size > 1 ? pictq[(pictq_rindex + 1) % kPictureQueueSize].DueTime : 0;
    // The lock is dropped for the display work and taken again only to advance the read index and
    // wake the producer.
    g.unlock();
    // A picture from before the last seek is dropped unseen.
    const bool skipping = vp->Serial != seek_serial;
    // While paused only the pictures decoded for a seek, an open or a step are shown; those
    // that were queued when the playback paused wait for the resume.
    if (paused && !skipping && !vp->ShowWhilePaused) return;
    // Dropped stale pictures leave the video clock alone.
    if (!skipping) {
      video_current_pts = vp->PTS;
      // VideoClock returns drift + NowSeconds, so the clock advances in real time from this
      // picture's PTS. For example, PTS 5.0 at now 100.0 gives drift -95.0.
      video_current_pts_drift = vp->PTS - now;
      video_current_pos = vp->Pos;
    }
    // The lateness target is the next picture's due time, or, with one picture queued, due time
    // plus the estimated frame length. For example, due 10.00, video_clock 5.04 and PTS 5.00 give
    // 10.04.
    const double next_target = size > 1 ? next_due : due + video_clock - vp->PTS;
    // Late dropping happens only with Fframedrop on and never for capture devices. Pictures from
    // before the last seek are always dropped.
    if ((p->Fframedrop != 0 && now > next_target && !IsDevice) || skipping) {
      // Each late, current picture raises skip_frames by the factor 1 + kFrameSkipFactor.
      if (!skipping) skip_frames = skip_frames * (1.0f + static_cast<float>(kFrameSkipFactor));
      // A late picture is dropped only if another one is queued to replace it, or if it is more
      // than kLateDropMargin past its target. Otherwise it is shown late rather than leaving the
      // screen stale.
      if (size > 1 || now > next_target + kLateDropMargin || skipping) {
        g.lock();
        pictq_rindex = (pictq_rindex + 1) % kPictureQueueSize;
        --pictq_size;
        pictq_cond.notify_all();
        // Continuing examines the next queued picture in the same tick; because shown is now
        // false, this call will not update the position.
        shown = false;
        continue;
      }
    }
    if (subtitle_stream >= 0) {
      std::lock_guard sg(subpq_mutex);
      // After a subtitle stream close, every queued subtitle belongs to the old stream, so the
      // whole queue is freed and producers are woken.
      if (subtitle_stream_changed) {
        while (subpq_size > 0) {
          FreeSubtitleSlot(subpq[subpq_rindex]);
          subpq_rindex = (subpq_rindex + 1) % kSubpictureQueueSize;
          --subpq_size;
        }
        subtitle_stream_changed = 0;
        subpq_cond.notify_all();
      } else {
        // Otherwise stale subtitles go first, then those whose time has passed relative to the
        // picture about to be shown.
        DropStaleSubtitles();
        const double cur = video_current_pts;
        while (subpq_size > 0) {
          TSubtitleSlot& sp = subpq[subpq_rindex];
          // Times are in seconds, and end_display_time is in milliseconds. For example, PTS 12.0
          // with end 3000 expires once the picture PTS passes 15.0.
          const bool expired = sp.PTS + sp.Subtitle.end_display_time / 1000.0 < cur;
          bool superseded = false;
          if (subpq_size > 1) {
            const TSubtitleSlot& next = subpq[(subpq_rindex + 1) % kSubpictureQueueSize];
            // A subtitle is also dropped when the next one's start time has passed, so an
            // overlapping older subtitle never hides a newer one.
            superseded = next.PTS + next.Subtitle.start_display_time / 1000.0 < cur;
          }
          if (!expired && !superseded) break;
          FreeSubtitleSlot(sp);
          subpq_rindex = (subpq_rindex + 1) % kSubpictureQueueSize;
          --subpq_size;
          subpq_cond.notify_all();
        }
      }
    }
    // The picture leaves the queue only after it has been displayed, and only one picture is shown
    // per call.
    DisplayCurrent(vp);
    g.lock();
    pictq_rindex = (pictq_rindex + 1) % kPictureQueueSize;
    --pictq_size;
    pictq_cond.notify_all();
    break;
  }
  if (shown) p->UpdatePosition();
}

// A null slot means a redraw of the last shown picture. A slot means a new picture to record and
// show.
void TVideoState::DisplayCurrent(TPictureSlot* slot) {
  if (Owner->Fdisplay_disable) return;
  // The surface is opened lazily at the first display, using OpenSurface's size choice.
  if (!Owner->FSurface->HasMode()) OpenSurface(false);
  // The audio visualisation takes precedence over video, but the new picture is still recorded in
  // shown so that it stays available.
  if (audio_stream >= 0 && show_audio) {
    if (slot) {  // keep the picture for CurrentFrame even while the visualisation is shown
      std::lock_guard g(shown_mutex);
      if (!shown.Frame) shown.Frame = media::MakeFrame();
      // av_frame_ref after unref makes shown.Frame share the overlay's buffers rather than copy
      // them.
      if (slot->Overlay && shown.Frame) {
        ff::av_frame_unref(shown.Frame.get());
        ff::av_frame_ref(shown.Frame.get(), slot->Overlay.get());
        shown.PTS = slot->PTS;
        shown.SampleAspect = slot->SampleAspect;
        shown.Serial = slot->Serial;
        shown.Valid = true;
      }
    }
    DrawAudioDisplay();
  } else if (video_stream >= 0) {
    DisplayPicture(slot);
  }
}

// Size precedence: the full-screen size, then the configured screen size, then the decoded picture
// size rounded down to even (853 x 481 becomes 852 x 480), and finally 640 x 480. Returns 0 on
// success and -1 when the mode cannot be set.
int TVideoState::OpenSurface(bool force) {
  TDisplayRecord& disp = display.Mine();
  TCustomPlayer* p = Owner;
  int w, h;
  if (p->Fis_full_screen && p->Ffs_screen_width > 0) {
    w = p->Ffs_screen_width;
    h = p->Ffs_screen_height;
  } else if (p->Fscreen_width > 0 && p->Fscreen_height > 0) {
    w = p->Fscreen_width;
    h = p->Fscreen_height;
  } else {
    int aw, ah;
    {
      std::lock_guard g(pictq_mutex);
      aw = alloc_width;
      ah = alloc_height;
    }
    if (aw > 0 && ah > 0) {
      w = aw & ~1;
      h = ah & ~1;
    } else {
      w = 640;
      h = 480;
    }
  }
  TVideoSurface& surface = *p->FSurface;
  // When the size is unchanged and force is false, only the stored size is updated; the surface
  // keeps its mode and contents.
  if (!force && surface.HasMode() && surface.Width() == w && surface.Height() == h) {
    width = w;
    height = h;
    return 0;
  }
  if (!surface.SetMode(w, h)) {
    Report(msg::kSetVideoModeFailed, false);
    return -1;
  }
  width = w;
  height = h;
  // A new mode puts the picture area back at the surface origin.
  disp.xleft = disp.ytop = 0;
  disp.xpos = 0;
  surface.Update();
  return 0;
}

// With a slot, subtitles are blended in and the picture becomes the shown one. Without one, the
// shown picture is redrawn. Either way a fresh reference is taken under shown_mutex, and scaling
// runs outside the lock.
void TVideoState::DisplayPicture(TPictureSlot* slot) {
  media::FramePtr ref;
  AVRational sar{0, 1};
  if (slot) {
    if (!slot->Overlay || !slot->Overlay->data[0]) return;
    // Subtitles are blended into the picture once, when it is first shown.
    if (subtitle_stream >= 0) {
      std::lock_guard sg(subpq_mutex);
      if (subpq_size > 0) {
        TSubtitleSlot& sp = subpq[subpq_rindex];
        // Only a subtitle of the picture's serial whose start time has been reached is blended.
        // The blend writes into the overlay itself, so later redraws of this picture already carry
        // it.
        if (sp.Serial == slot->Serial &&
            slot->PTS >= sp.PTS + sp.Subtitle.start_display_time / 1000.0)
          for (unsigned i = 0; i < sp.Subtitle.num_rects; ++i)
            BlendSubrect(slot->Overlay.get(), sp.Subtitle.rects[i]);
      }
    }
    std::lock_guard g(shown_mutex);
    if (!shown.Frame) shown.Frame = media::MakeFrame();
    // If the frame cannot be allocated, nothing is drawn.
    if (!shown.Frame) return;
    ff::av_frame_unref(shown.Frame.get());
    ff::av_frame_ref(shown.Frame.get(), slot->Overlay.get());
    shown.PTS = slot->PTS;
    shown.SampleAspect = slot->SampleAspect;
    shown.Serial = slot->Serial;
    shown.ColorSpace = slot->ColorSpace;
    shown.ColorRange = slot->ColorRange;
    shown.Valid = true;
  } else {
    std::lock_guard g(shown_mutex);
    if (!shown.Valid || !shown.Frame) return;
  }
  int cs, range;
  {
    std::lock_guard g(shown_mutex);
    // The clone gives ShowFrame its own reference, so shown.Frame can be replaced by another
    // thread while scaling runs.
    ref.reset(ff::av_frame_clone(shown.Frame.get()));
    sar = shown.SampleAspect;
    cs = shown.ColorSpace;
    range = shown.ColorRange;
  }
  if (ref) ShowFrame(ref.get(), sar, cs, range);
}

// The display aspect comes from FAspectRatio: below 0 it fills the surface shape, above 0 it is a
// fixed ratio, and 0 uses the sample aspect times the frame's width / height, with a missing
// sample aspect taken as 1.
void TVideoState::ShowFrame(const AVFrame* frame, AVRational sar, int colorspace, int color_range) {
  TDisplayRecord& disp = display.Mine();
  TCustomPlayer* p = Owner;
  const int dw = width, dh = height;
  if (dw <= 0 || dh <= 0 || frame->width <= 0 || frame->height <= 0) return;
  const float ar = p->FAspectRatio;
  double aspect;
  if (ar < 0)
    aspect = static_cast<double>(dw) / dh;
  else if (ar > 0)
    aspect = ar;
  else
    aspect = ((sar.num == 0 || sar.den == 0) ? 1.0 : av_q2d(sar)) * frame->width / frame->height;
  // A non-positive result falls back to the frame's pixel ratio.
  if (aspect <= 0) aspect = static_cast<double>(frame->width) / frame->height;
  int h = dh;
  // The picture is fitted to the full height first and then, if too wide, to the full width;
  // widths and refitted heights are even. For example, 800 x 600 with aspect 16/9: w = 1066 > 800,
  // so w = 800, h = 450, x = 0, y = 75.
  int w = static_cast<int>(std::lrint(h * aspect)) & ~1;
  if (w > dw) {
    w = dw;
    h = static_cast<int>(std::lrint(w / aspect)) & ~1;
  }
  if (w <= 0 || h <= 0) return;
  const int x = (dw - w) / 2;
  const int y = (dh - h) / 2;
  no_background = 0;
  // The old context is handed to sws_getCachedContext, which reuses it when the parameters match
  // or frees it and returns a new one; disp.sws then owns the result. The source is always treated
  // as YUV 4:2:0.
  SwsContext* old = disp.sws.release();
  SwsContext* sws =
      ff::sws_getCachedContext(old, frame->width, frame->height, AV_PIX_FMT_YUV420P, w, h,
                               AV_PIX_FMT_BGRA, p->Fsws_flags, nullptr, nullptr, nullptr);
  disp.sws.reset(sws);
  // On failure disp.sws is left empty, so the next call builds a new context.
  if (!sws) return;
  // The picture's own matrix; without one, HD sizes are taken as BT.709 and smaller ones as
  // BT.601, as they are made.
  int cs = colorspace;
  // Unspecified, reserved, RGB or out-of-range matrices fall back by size; for example, 1280 x 720
  // uses BT.709 and 720 x 576 uses BT.601.
  if (cs == AVCOL_SPC_UNSPECIFIED || cs == AVCOL_SPC_RESERVED || cs == AVCOL_SPC_RGB ||
      cs >= AVCOL_SPC_NB)
    cs = frame->height >= 720 || frame->width >= 1280 ? AVCOL_SPC_BT709 : AVCOL_SPC_BT470BG;
  const int full = color_range == AVCOL_RANGE_JPEG ? 1 : 0;
  // Coefficients are set only for a new context or a changed matrix or range. The output is full
  // range, with brightness 0 and contrast and saturation 1 << 16 (1.0 in 16.16 fixed point).
  if (sws != old || cs != disp.sws_cs || full != disp.sws_range) {
    const int* table = ff::sws_getCoefficients(cs);
    ff::sws_setColorspaceDetails(sws, table, full, table, 1, 0, 1 << 16, 1 << 16);
    disp.sws_cs = cs;
    disp.sws_range = full;
  }
  const int stride = w * 4;
  // The buffer holds w x h BGRA pixels, 4 bytes each, and is reused across calls.
  disp.rgb.resize(static_cast<size_t>(stride) * h);
  uint8_t* dst[4] = {disp.rgb.data(), nullptr, nullptr, nullptr};
  int dst_ls[4] = {stride, 0, 0, 0};
  ff::sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, dst_ls);
  TVideoSurface& surface = *p->FSurface;
  const QRgb black = qRgb(0, 0, 0);
  // The bars around the picture (the area may have held a larger picture before).
  surface.FillRect(QRect(disp.xleft, disp.ytop, dw, y), black);
  surface.FillRect(QRect(disp.xleft, disp.ytop + y + h, dw, dh - y - h), black);
  surface.FillRect(QRect(disp.xleft, disp.ytop + y, x, h), black);
  surface.FillRect(QRect(disp.xleft + x + w, disp.ytop + y, dw - x - w, h), black);
  surface.Blit(disp.xleft + x, disp.ytop + y, w, h, disp.rgb.data(), stride);
  surface.Update();
}

// The new size is stored as the configured screen size, so later OpenSurface calls keep it. The
// current picture is then redrawn at the new size.
void TVideoState::Resize(int w, int h) {
  TDisplayRecord& disp = display.Mine();
  TCustomPlayer* p = Owner;
  if (w <= 0 || h <= 0) return;
  if (!p->FSurface->SetMode(w, h)) {
    Report(msg::kSetVideoModeFailed, false);
    return;
  }
  p->Fscreen_width = w;
  p->Fscreen_height = h;
  width = w;
  height = h;
  disp.xleft = disp.ytop = 0;
  disp.xpos = 0;
  DisplayCurrent();
  p->FSurface->Update();
}

// Any thread.
void TVideoState::FillDisplayBlack() {
  // Blacks out the whole current display area without touching the stored picture.
  Owner->FSurface->FillRect(QRect(0, 0, width, height), qRgb(0, 0, 0));
  Owner->FSurface->Update();
}

}  // namespace trelvix::player
