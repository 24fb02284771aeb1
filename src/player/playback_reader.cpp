// The playback's state, the reader thread, opening and closing stream components, stream
// switching, the clocks, seeking and pausing.
#include <chrono>
#include <cmath>
#include <cstring>

#include "decoder/display_rotation.h"
#include "decoder/ff_decoder.h"
#include "media/ff_load.h"
#include "media/ff_log.h"
#include "media/ff_utils.h"
#include "player/ff_player.h"
#include "player/player_messages.h"
#include "player/video_state.h"
#include "runtime/format.h"

namespace trelvix::player {
namespace {

// Returns 1 once abort_request is 1, which makes blocking library calls on this context give up.
int DecodeInterruptCB(void* opaque) {
  return static_cast<TVideoState*>(opaque)->abort_request.load() == 1 ? 1 : 0;
}

// A format counts as a capture device when its class category lies in the device range (video
// output through input), or when it has one of the two named legacy capture names.
bool IsCaptureDevice(const AVInputFormat* fmt) {
  if (!fmt) return false;
  if (fmt->priv_class) {
    const AVClassCategory c = fmt->priv_class->category;
    if (c >= AV_CLASS_CATEGORY_DEVICE_VIDEO_OUTPUT && c <= AV_CLASS_CATEGORY_DEVICE_INPUT)
      return true;
  }
  const std::string name = fmt->name ? fmt->name : "";
  return name == "vfwcap" || name == "vfwcapture";
}

}  // namespace

// The event range is registered once, on first use; later calls return the same base.
uint32_t PlaybackEventBase() {
  static const uint32_t base = [] {
    const Uint32 b = sdl::SDL_RegisterEvents(kEventCount);
    return b;
  }();
  return base;
}

TVideoState::TVideoState(TCustomPlayer* owner)
    : Owner(owner), sample_array(new std::atomic<int16_t>[kSampleArraySize]) {
  // The visualisation sample buffer starts as silence.
  for (int i = 0; i < kSampleArraySize; ++i) sample_array[i] = 0;
}

TVideoState::~TVideoState() {
  // Every thread has been joined by StreamClose (or never started).
  parse_tid.Join();
  refresh_tid.Join();
  video_tid.Join();
  subtitle_tid.Join();
  // Frees any subtitles still held by the queue slots.
  for (TSubtitleSlot& s : subpq) FreeSubtitleSlot(s);
}

void TVideoState::Report(const std::string& text, bool store) {
  WithOwner([&](TCustomPlayer* p) { p->ReportPlayerError(text, store); });
}

// Events carry this state's serial. Returns false when the owner is gone or the push fails.
bool TVideoState::PushEvent(TPlaybackEvent kind, int data1, int data2) {
  bool pushed = false;
  WithOwner([&](TCustomPlayer* p) { pushed = p->PushEvent(serial, kind, data1, data2); });
  return pushed;
}

// ---------------------------------------------------------------------------------------------
// Opening

std::shared_ptr<TVideoState> TVideoState::StreamOpen(TCustomPlayer* player, const std::string& name,
                                                     const AVInputFormat* fmt, bool paused,
                                                     uint32_t serial) {
  std::shared_ptr<TVideoState> vs;
  try {
    vs = std::make_shared<TVideoState>(player);
  } catch (const std::bad_alloc&) {
    player->ReportPlayerError(msg::kAllocFailed, true);
    return nullptr;
  }
  // The serial is copied before the reader starts, so every event the reader pushes is tagged with
  // it.
  vs->serial = serial;
  // An open in paused mode marks open_paused and clears single stepping.
  if (paused) {
    vs->paused = 1;
    vs->open_paused = 1;
    player->Fstep = false;
  }
  vs->filename = name;
  vs->iformat = fmt;
  // The reader works from this copy of the player's settings, so it never reads the player's
  // fields from its own thread.
  vs->av_sync_type = player->Fav_sync_type;
  TPlaybackOptions& o = vs->opts;
  o.frame_width = player->Fframe_width;
  o.frame_height = player->Fframe_height;
  o.frame_pix_fmt = player->Fframe_pix_fmt;
  o.genpts = player->Fgenpts;
  o.seek_by_bytes = player->Fseek_by_bytes;
  o.start_time = player->Fstart_time;
  // There are seven entries, indexed by media type + 1 (see the selection in ReaderOpen).
  for (int i = 0; i < 7; ++i) o.wanted_stream[i] = player->Fwanted_stream[i];
  o.audio_disable = player->Faudio_disable;
  o.video_disable = player->Fvideo_disable;
  o.display_disable = player->Fdisplay_disable;
  o.debug = player->Fdebug;
  o.workaround_bugs = player->Fworkaround_bugs;
  o.lowres = player->Flowres;
  o.idct_algo = player->Fidct_algo;
  o.fast = player->Ffast;
  o.skip_frame = player->Fskip_frame;
  o.skip_idct = player->Fskip_idct;
  o.skip_loop_filter = player->Fskip_loop_filter;
  o.error_recognition = player->Ferror_recognition;
  o.error_concealment = player->Ferror_concealment;
  {
    // The audio settings and the custom I/O context are read under the locks that guard them on
    // the player.
    std::lock_guard g(player->FSdlLock);
    o.sdl_audio = player->FSdlAudio;
    o.sdl_audio_error = player->FSdlAudioError;
  }
  {
    std::lock_guard g(player->FInfoLock);
    o.custom_io = player->FCustomIO;
  }

  try {
    // The reader holds the state too: a reader left behind on a stalled source ends on its own
    // and frees the state then.
    vs->parse_tid.Start(TThreadRole::kPlayback, [self = vs] { self->ReaderThread(); });
  } catch (const std::system_error&) {
    player->ReportPlayerError(msg::kCreateThreadFailed, true);
    return nullptr;
  }
  // A source that does not open in time (a stalled network server or FIFO) is abandoned: the
  // interrupt callback makes the library's open and probing give up, and the reader fails. A
  // read that cannot be interrupted is left to end on its own.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(player->OpenTimeLimit());
  // Opened is set by the reader: 1 on success, -1 while a failed open is cleaned up, -2 once that
  // cleanup is done. Meanwhile this thread serves its main-thread queue every 10 ms.
  while (vs->Opened == 0) {
    const auto now = std::chrono::steady_clock::now();
    // At the deadline, abort_request makes the interrupt callback stop the library's open or
    // probing.
    if (!vs->OpenTimedOut && now >= deadline) {
      vs->OpenTimedOut = true;
      vs->abort_request = 1;
    }
    // After a further kReaderGraceMs, the reader is given up on. owner_gone is set under the owner
    // lock so the reader's later reports reach no one. The reader's own shared_ptr keeps the state
    // alive until it ends.
    if (vs->OpenTimedOut && now >= deadline + std::chrono::milliseconds(kReaderGraceMs)) {
      {  // waits for a report of the reader that is running
        std::unique_lock g = vs->LockOwner();
        vs->owner_gone = true;
      }
      vs->parse_tid.Detach();
      player->ReportPlayerError(
          runtime::Format(msg::kOpenTimedOut, name.c_str(), player->OpenTimeLimit() / 1000.0),
          true);
      return nullptr;
    }
    ServiceMainThread(10);
  }
  // The open succeeded but aborted late, so it is reported as a timeout and closed.
  if (vs->Opened == 1 && vs->OpenTimedOut) {  // opened just as the time ran out
    player->ReportPlayerError(
        runtime::Format(msg::kOpenTimedOut, name.c_str(), player->OpenTimeLimit() / 1000.0), true);
    vs->StreamClose();
    return nullptr;
  }
  if (vs->Opened == 1) {
    // Audio-only playback uses the player's visualisation setting.
    if (vs->video_stream < 0 && !player->Fdisplay_disable) vs->show_audio = player->FShowAudio;
    // seek_by_bytes may have been resolved from automatic (-1) in ReaderOpen; the resolved value
    // is written back.
    if (vs->opts.seek_by_bytes != player->Fseek_by_bytes)
      player->Fseek_by_bytes = vs->opts.seek_by_bytes;
    // The refresh thread gets a raw pointer; StreamClose joins it before the state can go away.
    TVideoState* raw = vs.get();
    try {
      vs->refresh_tid.Start(TThreadRole::kPlayback, [raw] { raw->RefreshThread(); });
    } catch (const std::system_error&) {
      player->ReportPlayerError(msg::kCreateThreadFailed, true);
      vs->StreamClose();
      return nullptr;
    }
    return vs;
  }
  while (vs->Opened == -1) ServiceMainThread(10);
  vs->parse_tid.Join();
  vs.reset();
  player->ResetPlayState();
  return nullptr;
}

void TVideoState::ReaderThread() {
  // A failed open skips the loop. ReaderCleanup(true) then pushes a quit event and sets Opened to
  // -2.
  const bool ok = ReaderOpen();
  if (ok) {
    Opened = 1;
    ReaderLoop();
    while (!abort_request) SleepMs(100);
  }
  ReaderCleanup(!ok);
}

bool TVideoState::ReaderOpen() {
  // The interrupt callback and the timeout message are prepared here; options passed in dict set
  // the size and pixel format for inputs that need them.
  lib_filename = media::LibFileName(filename);
  media::Dict dict;
  if (opts.frame_width > 0 && opts.frame_height > 0)
    ff::av_dict_set(&dict.raw, "video_size",
                    runtime::Format("%dx%d", opts.frame_width, opts.frame_height).c_str(), 0);
  if (opts.frame_pix_fmt >= 0) {
    const char* pf = ff::av_get_pix_fmt_name(static_cast<AVPixelFormat>(opts.frame_pix_fmt));
    if (pf) ff::av_dict_set(&dict.raw, "pixel_format", pf, 0);
  }
  // The timeout message is built here so both failure paths below can report it in place of the
  // library's error.
  const std::string timed_out =
      runtime::Format(msg::kOpenTimedOut, filename.c_str(), Owner->OpenTimeLimit() / 1000.0);
  // The interrupt callback is in place before the open, so that a source that stalls while it
  // is opened or probed can be abandoned (StreamOpen gives up after OpenTimeLimit).
  const AVIOInterruptCB interrupt{DecodeInterruptCB, this};
  int err;
  // With host-supplied I/O, the context is built by hand so that the interrupt callback and the
  // custom I/O flag are set before the open.
  if (opts.custom_io) {
    AVFormatContext* raw = ff::avformat_alloc_context();
    if (!raw) {
      err = AVERROR(ENOMEM);
    } else {
      raw->interrupt_callback = interrupt;
      raw->pb = opts.custom_io.get();
      raw->flags |= AVFMT_FLAG_CUSTOM_IO;
      // On failure the library frees the context (not the I/O context, which is the host's).
      err = ff::avformat_open_input(&raw, lib_filename.c_str(), iformat, &dict.raw);
      // The context is owned only after a successful open, since a failed open frees it.
      if (err >= 0) ic_owner.reset(raw);
    }
  } else {
    err = media::OpenInputFile(ic_owner, io, lib_filename, iformat, &dict.raw, &interrupt);
  }
  if (err < 0) {
    // An open cut short by the timeout reports the timeout, not the interrupted call's error.
    Report(OpenTimedOut ? timed_out : media::LibErrorText(filename, err), true);
    return false;
  }
  ic = ic_owner.get();
  if (opts.genpts) ic->flags |= AVFMT_FLAG_GENPTS;
  {
    // Probing may open decoders, so it runs under the shared codec lock.
    std::lock_guard g(media::CodecLock());
    err = ff::avformat_find_stream_info(ic, nullptr);
  }
  if (err < 0 || OpenTimedOut) {
    Report(OpenTimedOut ? timed_out : runtime::Format(msg::kNoCodecParameters, filename.c_str()),
           true);
    return false;
  }
  // Clears an end-of-file flag that probing may have left, so reading starts fresh.
  if (ic->pb) ic->pb->eof_reached = 0;
  // In automatic mode, formats with timestamp discontinuities seek by bytes.
  if (opts.seek_by_bytes < 0) opts.seek_by_bytes = (ic->iformat->flags & AVFMT_TS_DISCONT) ? 1 : 0;

  IsImage2 = decoder::IsStillImageFormat(ic->iformat);
  IsDevice = IsCaptureDevice(ic->iformat);
  // Times are in microseconds. A missing start counts as 0, and a missing duration is stored as
  // -1.
  StartTime = ic->start_time != AV_NOPTS_VALUE ? ic->start_time : 0;
  Duration = ic->duration != AV_NOPTS_VALUE ? ic->duration : -1;
  BitRate = ic->bit_rate;

  const int64_t start = opts.start_time;
  // The requested start is relative to the file's start. For example, start 5000000 with
  // ic->start_time 1400000 seeks to 6400000. A failed seek is only reported, and playback begins
  // at the file's start.
  if (start != kNoTime) {
    int64_t timestamp = start;
    if (ic->start_time != AV_NOPTS_VALUE) timestamp += ic->start_time;
    if (ff::avformat_seek_file(ic, -1, INT64_MIN, timestamp, INT64_MAX, 0) < 0)
      Report(runtime::Format(msg::kStartSeekFailed, filename.c_str(),
                             static_cast<double>(timestamp) / 1000000.0),
             false);
  }
  if (abort_request) return false;

  // Each stream's type, a copy of its parameters, its time base, duration, frame rate and rotation
  // filters are kept. Opening and switching work from this copy; par is empty when the copy fails,
  // and StreamComponentOpen then refuses the stream.
  streams.resize(ic->nb_streams);
  for (unsigned i = 0; i < ic->nb_streams; ++i) {
    const AVStream* st = ic->streams[i];
    TStreamSnapshot& s = streams[i];
    s.type = st->codecpar->codec_type;
    s.par.reset(ff::avcodec_parameters_alloc());
    if (!s.par || ff::avcodec_parameters_copy(s.par.get(), st->codecpar) < 0) s.par.reset();
    s.time_base = st->time_base;
    s.duration = st->duration;
    if (s.type == AVMEDIA_TYPE_VIDEO) {
      s.frame_rate = ff::av_guess_frame_rate(ic, ic->streams[i], nullptr);
      s.rotation_filters = decoder::RotationFilterChain(decoder::StreamDisplayRotation(st));
    }
  }

  // Stream selection: the wanted n-th stream of a kind, else the library's best one.
  int chosen[AVMEDIA_TYPE_NB];
  int count[AVMEDIA_TYPE_NB];
  for (int t = 0; t < AVMEDIA_TYPE_NB; ++t) chosen[t] = -1, count[t] = 0;
  const bool video_off = opts.video_disable || opts.display_disable;
  for (unsigned i = 0; i < ic->nb_streams; ++i) {
    AVStream* st = ic->streams[i];
    // Every stream starts discarded; ApplyDiscard later re-enables the open ones.
    st->discard = AVDISCARD_ALL;
    const int type = st->codecpar->codec_type;
    // Only types below attachment are counted (video, audio, data, subtitle); the unknown type -1
    // is skipped.
    if (type < 0 || type >= AVMEDIA_TYPE_ATTACHMENT) continue;
    const int n = count[type]++;
    // For example, wanted_stream[AVMEDIA_TYPE_AUDIO + 1] = 1 picks the second audio stream,
    // counted in file order.
    const int wanted = opts.wanted_stream[type + 1];
    if (wanted >= 0 && wanted == n && chosen[type] < 0) chosen[type] = static_cast<int>(i);
  }
  // A stream the user asked for but that does not exist gives -1, with no fallback to the
  // library's choice.
  auto best = [&](AVMediaType type, int related) {
    if (chosen[type] >= 0) return chosen[type];
    if (opts.wanted_stream[type + 1] >= 0) return -1;  // the wanted one does not exist
    const int r = ff::av_find_best_stream(ic, type, -1, related, nullptr, 0);
    return r >= 0 ? r : -1;
  };
  const int video_index = video_off ? -1 : best(AVMEDIA_TYPE_VIDEO, -1);
  const int audio_index = opts.audio_disable ? -1 : best(AVMEDIA_TYPE_AUDIO, video_index);
  // Subtitles are matched to the chosen audio stream, or to video when there is no audio.
  const int subtitle_index =
      video_off ? -1 : best(AVMEDIA_TYPE_SUBTITLE, audio_index >= 0 ? audio_index : video_index);

  {
    std::lock_guard g(stream_lock);
    if (audio_index >= 0) StreamComponentOpen(audio_index);
    int ret = -1;
    if (video_index >= 0) ret = StreamComponentOpen(video_index);
    // When no video opens, or video is off, the audio visualisation (mode 2) is shown unless the
    // display is disabled.
    if (ret < 0 && !opts.display_disable) show_audio = 2;
    if (subtitle_index >= 0) StreamComponentOpen(subtitle_index);
  }
  ApplyDiscard();

  // Subtitles alone are not playable; at least audio or video must have opened.
  if (video_stream < 0 && audio_stream < 0) {
    Report(runtime::Format(msg::kNoStreamToPlay, filename.c_str()), true);
    return false;
  }
  // The start position in seconds. For example, StartTime 1400000 plus start 5000000 gives 6.4.
  const double start_pts = static_cast<double>(StartTime + (start != kNoTime ? start : 0)) / 1e6;
  device_clock.Reset(start_pts);
  external_clock.Set(start_pts, NowMicros());
  // A paused open freezes both clocks at the start position.
  if (paused) {
    device_clock.Pause(NowMicros());
    external_clock.Pause(NowMicros());
  }
  return true;
}

// Reader: the demuxer reads the open streams only.
void TVideoState::ApplyDiscard() {
  // The flag is cleared before the loop, so a component change made meanwhile sets it again and is
  // applied on the next pass.
  discard_dirty = false;
  for (unsigned i = 0; i < ic->nb_streams; ++i) {
    const int index = static_cast<int>(i);
    const bool open = index == audio_stream || index == video_stream || index == subtitle_stream;
    ic->streams[i]->discard = open ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
  }
}

// Reader: carries out the pending seek request.
void TVideoState::ExecuteSeek() {
  // The seek request is read once, from fields set by RequestSeek.
  TReaderRecord& rdr = reader.Mine();
  const int64_t target = seek_pos;
  const int64_t rel = seek_rel;
  const int flags = seek_flags;
  // A relative seek bounds the result so it cannot land at or behind the old position. For
  // example, target 15000000 with rel +10000000 gives seek_min 5000002, and a backward rel bounds
  // the maximum the same way.
  const int64_t seek_min = rel > 0 ? target - rel + 2 : INT64_MIN;
  const int64_t seek_max = rel < 0 ? target - rel - 2 : INT64_MAX;
  int ret = ff::avformat_seek_file(ic, -1, seek_min, target, seek_max, flags);
  // Fallbacks: a plain frame seek, then the same seek in the opposite direction.
  if (ret < 0) ret = ff::av_seek_frame(ic, -1, target, flags);
  if (ret < 0) ret = ff::av_seek_frame(ic, -1, target, flags ^ AVSEEK_FLAG_BACKWARD);
  if (abort_request) return;
  if (ret >= 0) {
    if (ic->pb) {  // a read error before the seek is over
      ic->pb->error = 0;
      ic->pb->eof_reached = 0;
    }
    // read_pos becomes the byte position after the seek, or -1 without an I/O context.
    read_pos = ic->pb ? ff::avio_seek(ic->pb, 0, SEEK_CUR) : -1;
    // Byte seeks leave the clocks alone, since the target is not a time.
    if (!(flags & AVSEEK_FLAG_BYTE)) {
      const double t = static_cast<double>(target) / 1000000.0;
      device_clock.Reset(t);
      external_clock.Set(t, NowMicros());
    }
    std::lock_guard g(stream_lock);
    // A new serial marks everything queued before the seek. Each queue is flushed and given a
    // flush marker with that serial, and for video the picture event is reset until a new picture
    // arrives.
    const int serial_now = seek_serial + 1;
    seek_serial = serial_now;
    if (audio_stream >= 0) {
      audioq.Flush();
      audioq.PutFlush(serial_now);
    }
    if (subtitle_stream >= 0) {
      subtitleq.Flush();
      subtitleq.PutFlush(serial_now);
    }
    if (video_stream >= 0) {
      seek_flushed = 0;
      videoq.Flush();
      videoq.PutFlush(serial_now);
      WithOwner([](TCustomPlayer* p) { p->FPictEvent.Reset(); });
    }
  }
  // The end-of-file state is cleared even after a failed seek, so reading resumes.
  ErrorEOF = 0;
  ReachEOF = 0;
  EventEOF = 0;
  seek_done = 1;
  seek_req = 0;
  rdr.eof = false;
  rdr.eof_signalled = false;
  WithOwner([&](TCustomPlayer* p) {
    // On failure the picture waiters are released, since no new picture will come. FSeeking is
    // cleared here when there is no video or the seek failed.
    if (ret < 0) {
      p->ReportPlayerError(runtime::Format(msg::kSeekError, filename.c_str()), false);
      if (video_stream >= 0) p->FPictEvent.Set();
    }
    p->FSeekEvent.Set();
    if (video_stream < 0 || ret < 0) p->FSeeking = false;
  });
}

void TVideoState::ReaderLoop() {
  TReaderRecord& rdr = reader.Mine();
  media::PacketPtr pkt = media::MakePacket();
  while (!abort_request) {
    // Pause changes are passed to the library for network streams; the pause call's result is kept
    // for TogglePausePlayback.
    if (paused != rdr.last_paused) {
      rdr.last_paused = paused;
      if (rdr.last_paused)
        read_pause_return = ff::av_read_pause(ic);
      else
        ff::av_read_play(ic);
    }
    if (discard_dirty) ApplyDiscard();
    // A seek is served before any read, and continue rechecks abort and pause first.
    if (seek_req) {
      ExecuteSeek();
      continue;
    }

    // Enough queued?
    const int asize = audioq.Size(), vsize = videoq.Size(), ssize = subtitleq.Size();
    // Reading waits in 10 ms steps while the total queued size exceeds kMaxQueueSize, or while
    // each open stream is above its minimum (audio by size, video and subtitles by packet count).
    const bool audio_enough = audio_stream < 0 || asize > kMinAudioQueueSize;
    const bool video_enough = video_stream < 0 || videoq.Count() > kMinFrames;
    const bool subtitle_enough = subtitle_stream < 0 || subtitleq.Count() > kMinFrames;
    if (asize + vsize + ssize > kMaxQueueSize ||
        (audio_enough && video_enough && subtitle_enough)) {
      SleepMs(10);
      continue;
    }

    // At end of input no further reads are made; the branch only idles until a seek clears
    // rdr.eof.
    if (rdr.eof || (ic->pb && ff::avio_feof(ic->pb) && !ic->pb->error)) {
      // One end-of-input packet: the video thread drains its decoder with it and releases the
      // picture waiters once it has given out its last picture.
      if (video_stream >= 0 && !rdr.eof_signalled) {
        std::lock_guard g(stream_lock);
        // The stream is checked again under the lock, since a switch may have closed it.
        if (video_stream >= 0) videoq.PutEmpty(video_stream);
      }
      rdr.eof_signalled = true;
      SleepMs(10);
      // ReachEOF is set only after every queue has drained.
      if (audioq.Size() + videoq.Size() + subtitleq.Size() == 0) ReachEOF = 1;
      continue;
    }

    // The read runs without any lock: a source that stalls holds up nothing but this thread.
    Reading = 1;
    int ret = ff::av_read_frame(ic, pkt.get());
    Reading = 0;
    if (abort_request) break;
    if (ret >= 0) {
      // read_pos is the end of the packet, or the I/O position when the packet has no position.
      read_pos =
          pkt->pos >= 0 ? pkt->pos + pkt->size : (ic->pb ? ff::avio_seek(ic->pb, 0, SEEK_CUR) : -1);
      media::PacketPtr owned = media::MakePacket();
      // The packet moves into a new one so pkt can be reused. Packets of streams that are not open
      // are freed with owned.
      ff::av_packet_move_ref(owned.get(), pkt.get());
      rdr.eof_signalled = false;
      std::lock_guard g(stream_lock);
      if (owned->stream_index == audio_stream)
        audioq.Put(std::move(owned));
      else if (owned->stream_index == video_stream)
        videoq.Put(std::move(owned));
      else if (owned->stream_index == subtitle_stream)
        subtitleq.Put(std::move(owned));
      continue;
    }
    // No data yet: try again in 10 ms.
    if (ret == AVERROR(EAGAIN)) {
      SleepMs(10);
      continue;
    }
    // A clean end of file is an EOF result without a pending I/O error; anything else is a read
    // error.
    const bool at_end = ret == AVERROR_EOF && !(ic->pb && ic->pb->error);
    // Reported once until a seek resets ErrorEOF. Still-image formats are not reported, since they
    // end after one picture.
    if (!IsImage2 && !ErrorEOF) {
      ErrorEOF = 1;
      if (at_end)
        WithOwner([&](TCustomPlayer* p) {
          media::TFFLogger::Post(p, media::llInfo,
                                 runtime::Format(msg::kReachEOF, filename.c_str()));
        });
      else
        Report(runtime::Format(msg::kReadError, ret, filename.c_str()), false);
    }
    // The next pass takes the end-of-input branch.
    if (at_end) {
      rdr.eof = true;
      continue;
    }
    // A read error: the waiters for a picture go on; the read is tried again every 100 ms, and
    // seeks are still carried out (one may well get past the damage).
    if (video_stream >= 0) WithOwner([](TCustomPlayer* p) { p->FPictEvent.Set(); });
    // Waits up to 100 ms in 10 ms steps, cut short by an abort or a seek request.
    for (int i = 0; i < 10 && !abort_request && !seek_req; ++i) SleepMs(10);
    if (ic->pb) {
      ic->pb->error = 0;
      ic->pb->eof_reached = 0;
    }
  }
}

void TVideoState::ReaderCleanup(bool failed) {
  // -1 tells a waiting StreamOpen that a failed open is being cleaned up; a successful open keeps
  // 1.
  if (Opened != 1) Opened = -1;
  CloseComponents();
  {
    std::lock_guard g(stream_lock);
    // The context is cleared under stream_lock so that a switch cannot use it while it is freed.
    ic = nullptr;
    ic_owner.reset();
    io.reset();
  }
  // -2 is set last, so StreamOpen joins only after cleanup has finished.
  if (failed) {
    PushEvent(kQuitEvent);
    Opened = -2;
  }
}

void TVideoState::CloseComponents() {
  std::lock_guard g(stream_lock);
  if (audio_stream >= 0) StreamComponentClose(audio_stream);
  if (video_stream >= 0) StreamComponentClose(video_stream);
  if (subtitle_stream >= 0) StreamComponentClose(subtitle_stream);
}

// ---------------------------------------------------------------------------------------------
// Stream components (under stream_lock)

int TVideoState::StreamComponentOpen(int index, std::string* error) {
  TCustomPlayer* p = Owner;
  // Reports the text without storing it, copies it to error when one is given, and returns -1.
  auto fail = [&](const std::string& text) {
    Report(text, false);
    if (error) *error = text;
    return -1;
  };
  // Refuses an out-of-range index or a stream whose parameters could not be copied.
  if (index < 0 || index >= static_cast<int>(streams.size()) || !streams[index].par)
    return fail(msg::kCodecOpenFailed);
  const TStreamSnapshot& st = streams[index];
  const AVCodecParameters* par = st.par.get();
  const AVCodec* codec = ff::avcodec_find_decoder(par->codec_id);
  media::CodecContextPtr ctx(codec ? ff::avcodec_alloc_context3(codec) : nullptr);
  if (!codec || !ctx || ff::avcodec_parameters_to_context(ctx.get(), par) < 0)
    return fail(msg::kCodecOpenFailed);
  ctx->pkt_timebase = st.time_base;
  ctx->debug = opts.debug;
  ctx->workaround_bugs = opts.workaround_bugs;
  // lowres is capped at what the codec supports.
  if (opts.lowres > 0) ctx->lowres = std::min(opts.lowres, static_cast<int>(codec->max_lowres));
  ctx->idct_algo = opts.idct_algo;
  if (opts.fast) ctx->flags2 |= AV_CODEC_FLAG2_FAST;
  ctx->skip_frame = static_cast<AVDiscard>(opts.skip_frame);
  ctx->skip_idct = static_cast<AVDiscard>(opts.skip_idct);
  ctx->skip_loop_filter = static_cast<AVDiscard>(opts.skip_loop_filter);
  // The value 1 keeps the context's default error recognition.
  if (opts.error_recognition != 1) ctx->err_recognition = opts.error_recognition;
  ctx->error_concealment = opts.error_concealment;
  // Each decoder runs single-threaded.
  ctx->thread_count = 1;
  int ret;
  {
    std::lock_guard g(media::CodecLock());
    ret = ff::avcodec_open2(ctx.get(), codec, nullptr);
  }
  if (ret < 0) {
    // The failed context is freed under the codec lock too.
    std::lock_guard g(media::CodecLock());
    ctx.reset();
    return fail(msg::kCodecOpenFailed);
  }
  if (ctx->codec_type == AVMEDIA_TYPE_AUDIO) {
    std::string why;
    // The audio device is opened before the stream is made current; on failure the decoder is
    // freed and nothing is changed.
    if (AudioOpen(ctx.get(), why) < 0) {
      audio_out.HandOver();  // to whichever thread opens a sound stream next
      std::lock_guard g(media::CodecLock());
      ctx.reset();
      return fail(msg::kAudioOpenFailed + why);
    }
  }
  switch (ctx->codec_type) {
    case AVMEDIA_TYPE_AUDIO: {
      audio_time_base = st.time_base;
      audio_ctx = std::move(ctx);
      AudioDuration = st.duration != AV_NOPTS_VALUE
                          ? ff::av_rescale_q(st.duration, st.time_base, AVRational{1, 1000000})
                          : -1;
      audio_buf_size = 0;
      audio_buf_index = 0;
      TAudioOutRecord& aout = audio_out.Mine();
      aout.buf_silent = true;
      // Averaging weight 0.01^(1 / kAudioDiffAvgNb), so a difference kAudioDiffAvgNb steps old
      // weighs 1%. For example, kAudioDiffAvgNb = 20 gives about 0.794.
      aout.diff_avg_coef = std::exp(std::log(0.01) / kAudioDiffAvgNb);
      aout.diff_avg_count = 0;
      aout.diff_cum = 0;
      // Two device buffers in seconds. For example, 1024 samples at 44100 Hz gives about 0.046 s.
      aout.diff_threshold = 2.0 * kSDLAudioBufferSamples / audio_rate;
      aout.need_packet = true;
      aout.clock_stale = true;
      audio_out.HandOver();  // to the device's thread or the silent thread
      // The queue takes the current serial, and the stream index is set only after the decoder
      // state is ready.
      audioq.Init(seek_serial);
      audio_stream = index;
      // With a device, playback is unpaused. Without one, a silent thread takes over the audio
      // pacing.
      if (audio_dev) {
        sdl::SDL_PauseAudioDevice(audio_dev, 0);
      } else {
        silent_audio_stop = false;
        try {
          silent_audio_tid.Start(TThreadRole::kPlayback, [this] { SilentAudioThread(); });
        } catch (const std::system_error&) {
          Report(msg::kCreateThreadFailed, false);
        }
      }
      break;
    }
    case AVMEDIA_TYPE_VIDEO: {
      video_time_base = st.time_base;
      video_rotation_filters = st.rotation_filters;
      VideoWidth = par->width > 0 ? par->width : -1;
      VideoHeight = par->width > 0 ? par->height : -1;
      video_frame_rate = st.frame_rate;
      video_ctx = std::move(ctx);
      // The queue is started before the decoder thread, which reads from it.
      videoq.Init(seek_serial);
      video_stream = index;
      try {
        video_tid.Start(TThreadRole::kPlayback, [this] { VideoThread(); });
      } catch (const std::system_error&) {
        Report(msg::kCreateThreadFailed, false);
      }
      break;
    }
    case AVMEDIA_TYPE_SUBTITLE:
      subtitle_time_base = st.time_base;
      subtitle_ctx = std::move(ctx);
      subtitleq.Init(seek_serial);
      subtitle_stream = index;
      try {
        subtitle_tid.Start(TThreadRole::kPlayback, [this] { SubtitleThread(); });
      } catch (const std::system_error&) {
        Report(msg::kCreateThreadFailed, false);
      }
      break;
    default:
      break;
  }
  // The reader applies the new discard flags before its next read.
  discard_dirty = true;
  (void)p;
  return 0;
}

// Opens and frees a trial decoder for the stream under the codec lock, without touching the
// current components. Returns false and reports when any step fails.
bool TVideoState::CanDecode(int index, std::string* error) {
  const AVCodecParameters* par =
      index >= 0 && index < static_cast<int>(streams.size()) ? streams[index].par.get() : nullptr;
  const AVCodec* codec = par ? ff::avcodec_find_decoder(par->codec_id) : nullptr;
  media::CodecContextPtr ctx(codec ? ff::avcodec_alloc_context3(codec) : nullptr);
  bool ok = ctx && ff::avcodec_parameters_to_context(ctx.get(), par) >= 0;
  std::lock_guard g(media::CodecLock());
  if (ok) ok = ff::avcodec_open2(ctx.get(), codec, nullptr) >= 0;
  ctx.reset();
  if (!ok) {
    Report(msg::kCodecOpenFailed, false);
    if (error) *error = msg::kCodecOpenFailed;
  }
  return ok;
}

// Order matters: aborting the queue and waking the picture and subtitle waiters lets the decoder
// thread leave its waits before the join. The codec context is freed only after the thread has
// ended.
void TVideoState::StreamComponentClose(int index) {
  if (index < 0 || index >= static_cast<int>(streams.size())) return;
  const int type = streams[index].type;
  switch (type) {
    case AVMEDIA_TYPE_VIDEO:
      videoq.Abort();
      {
        std::lock_guard g(pictq_mutex);
        pictq_cond.notify_all();
      }
      video_tid.Join();
      video_dec.HandOver();
      videoq.End();
      break;
    case AVMEDIA_TYPE_AUDIO:
      audioq.Abort();
      AudioClose();
      audioq.End();
      // The audio resampler is released along with the stream.
      audio_out.Mine().reformat_ctx.reset();
      break;
    case AVMEDIA_TYPE_SUBTITLE:
      subtitleq.Abort();
      {
        std::lock_guard g(subpq_mutex);
        // Tells RefreshVideo to empty the subtitle queue of the closed stream.
        subtitle_stream_changed = 1;
        subpq_cond.notify_all();
      }
      subtitle_tid.Join();
      subtitle_dec.HandOver();
      subtitleq.End();
      break;
    default:
      break;
  }
  discard_dirty = true;
  std::lock_guard g(media::CodecLock());
  switch (type) {
    case AVMEDIA_TYPE_AUDIO:
      audio_ctx.reset();
      audio_stream = -1;
      AudioDuration = -1;
      break;
    case AVMEDIA_TYPE_VIDEO:
      video_ctx.reset();
      graph.reset();
      in_video_filter = out_video_filter = nullptr;
      video_stream = -1;
      break;
    case AVMEDIA_TYPE_SUBTITLE:
      subtitle_ctx.reset();
      subtitle_stream = -1;
      break;
    default:
      break;
  }
}

// Subtitles accept -1 (none) as the current or new stream; audio and video need a stream. Returns
// true at once when the stream does not change.
bool TVideoState::SwitchStream(int type, int index) {
  const int current = type == kMediaTypeVideo   ? video_stream.load()
                      : type == kMediaTypeAudio ? audio_stream.load()
                                                : subtitle_stream.load();
  if (type == kMediaTypeSubtitle) {
    if (current < -1) return Report(msg::kCurrentStreamInvalid, true), false;
    if (index < -1) return Report(msg::kStreamIndexInvalid, true), false;
  } else {
    if (current < 0) return Report(msg::kCurrentStreamInvalid, true), false;
    if (index < 0) return Report(msg::kStreamIndexInvalid, true), false;
  }
  if (index >= static_cast<int>(streams.size()))
    return Report(msg::kStreamIndexInvalid, true), false;
  if (index == current) return true;
  if (index >= 0) {
    const AVCodecParameters* par = streams[index].par.get();
    if (type != kMediaTypeVideo && type != kMediaTypeAudio && type != kMediaTypeSubtitle)
      return Report(msg::kStreamTypeInvalid, true), false;
    if (!par || par->codec_type != type) return Report(msg::kStreamTypeNotMatched, true), false;
    // An audio stream without a sample rate or channels is refused before anything is closed.
    if (type == kMediaTypeAudio && (par->sample_rate <= 0 || par->ch_layout.nb_channels <= 0))
      return Report(msg::kAudioStreamInvalid, true), false;
  }
  // The play thread closes and opens the components, so that no codec or audio device is closed
  // on a thread that a playback thread may be waiting for.
  {
    std::lock_guard g(switch_mutex);
    // Only one switch runs at a time; a second request fails while one is pending.
    if (switch_pending) return Report(msg::kSwitchBusy, true), false;
    switch_type = type;
    switch_index = index;
    switch_current = current;
    switch_pending = true;
    switch_error.clear();
  }
  // Other threads hand the switch to the play thread and wait, serving the main-thread queue every
  // 5 ms. An abort ends the wait with false.
  if (CurrentThreadRole() != TThreadRole::kPlay) {
    if (!PushEvent(kSwitchEvent)) {
      std::lock_guard g(switch_mutex);
      switch_pending = false;
      return false;
    }
    for (;;) {
      {
        std::lock_guard g(switch_mutex);
        if (!switch_pending) break;
      }
      if (abort_request) return false;
      ServiceMainThread(5);
    }
  } else {
    DoSwitchStream();
  }
  std::string error;
  {
    std::lock_guard g(switch_mutex);
    error = switch_error;
  }
  // An empty error means success. Otherwise the error is stored on the player.
  if (error.empty()) return true;
  WithOwner([&](TCustomPlayer* p) { p->StoreError(error); });
  return false;
}

// Play thread. The new stream's component is opened in place of the old one; when it cannot be
// opened, the old one is opened again and the switch fails with the reason.
void TVideoState::DoSwitchStream() {
  int current, index;
  {
    std::lock_guard g(switch_mutex);
    if (!switch_pending) return;
    current = switch_current;
    index = switch_index;
  }
  std::string error;
  {
    std::lock_guard g(stream_lock);
    // The old stream plays on unless the new one's decoder opens.
    if (index < 0 || CanDecode(index, &error)) {
      if (current >= 0) StreamComponentClose(current);
      if (index >= 0 && StreamComponentOpen(index, &error) < 0 && current >= 0)
        StreamComponentOpen(current);
    }
  }
  std::lock_guard g(switch_mutex);
  switch_error = error;
  switch_pending = false;
  switch_cond.notify_all();
}

// ---------------------------------------------------------------------------------------------
// Clocks

double TVideoState::AudioClock() const {
  return device_clock.Get(NowMicros());
}

double TVideoState::VideoClock() const {
  // While paused, the video clock holds the last shown PTS. A drift of 0 means no picture has been
  // shown yet, so the start time is returned.
  if (paused) return video_current_pts;
  const double drift = video_current_pts_drift;
  if (drift != 0) return drift + NowSeconds();
  return static_cast<double>(StartTime) / 1000000.0;
}

double TVideoState::ExternalClock() const {
  return external_clock.Get(NowMicros());
}

// A master without its stream falls back to the other one, audio and video in turn. Any other
// setting uses the external clock.
int TVideoState::MasterSyncType() const {
  const int t = av_sync_type;
  if (t == AV_SYNC_VIDEO_MASTER)
    return video_stream >= 0 ? AV_SYNC_VIDEO_MASTER : AV_SYNC_AUDIO_MASTER;
  if (t == AV_SYNC_AUDIO_MASTER)
    return audio_stream >= 0 ? AV_SYNC_AUDIO_MASTER : AV_SYNC_VIDEO_MASTER;
  return AV_SYNC_EXTERNAL_CLOCK;
}

double TVideoState::MasterClock() const {
  switch (MasterSyncType()) {
    case AV_SYNC_VIDEO_MASTER:
      return VideoClock();
    case AV_SYNC_AUDIO_MASTER:
      return AudioClock();
    default:
      return ExternalClock();
  }
}

double TVideoState::SeekBase() const {
  // While paused, the last requested seek time is the base. It is NaN after a byte seek or a pause
  // toggle, and then the master clock is used.
  if (paused) {
    const double base = paused_seek_base;
    if (!std::isnan(base)) return base;
  }
  return MasterClock();
}

// ---------------------------------------------------------------------------------------------
// Seeking, pausing, closing

void TVideoState::RequestSeek(int flags, bool wait, int64_t rel, int64_t pos) {
  {
    std::lock_guard g(seek_mutex);
    // A request made while another is pending is ignored.
    if (seek_req) return;
    Owner->FSeeking = true;
    seek_paused = paused.load();
    seek_pos = pos;
    seek_rel = rel;
    // Only the direction, byte, any and frame flags reach the library.
    seek_flags =
        flags & (AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_BYTE | AVSEEK_FLAG_ANY | AVSEEK_FLAG_FRAME);
    if (paused)
      paused_seek_base = (flags & AVSEEK_FLAG_BYTE) ? std::numeric_limits<double>::quiet_NaN()
                                                    : static_cast<double>(pos) / 1000000.0;
    // The event is reset before seek_req is set, so the reader's completion signal cannot be lost.
    Owner->FSeekEvent.Reset();
    seek_req = 1;
  }
  if (wait) {
    // Serves the main thread's queue before each short look, so that calls waiting for the
    // main thread (position and state handlers) run promptly during the wait.
    const auto wait_serving = [this](runtime::TEvent& ev) {
      for (;;) {
        ServiceMainThread(0);
        if (ev.Wait(5)) return true;
        if (abort_request) return false;
      }
    };
    // Waits for the seek to finish, then, with video, for the first new picture; an abort ends the
    // wait.
    if (!wait_serving(Owner->FSeekEvent)) return;
    if (video_stream >= 0) wait_serving(Owner->FPictEvent);
  }
}

void TVideoState::TogglePausePlayback() {
  TCustomPlayer* p = Owner;
  // Waits up to 250 ms for a pending seek, then forces the event set so later waits are not held
  // up.
  if (!p->FSeekEvent.Wait(250)) p->FSeekEvent.Set();
  if (abort_request || !p->Playing()) return;
  if (paused) {
    const double now = NowSeconds();
    const int64_t now_us = NowMicros();
    {
      std::lock_guard g(pictq_mutex);
      // The pictures that waited through the pause are due as much later as the pause lasted.
      const double shift = now + video_current_pts_drift - video_current_pts;
      frame_timer_shift += shift;
      for (int i = 0; i < pictq_size; ++i) {
        TPictureSlot& s = pictq[(pictq_rindex + i) % kPictureQueueSize];
        if (!s.ShowWhilePaused) s.DueTime += shift;
      }
    }
    // Unless the library lacked pause support, the PTS moves on to drift + now. The new drift then
    // lets VideoClock continue from it.
    if (read_pause_return != AVERROR(ENOSYS)) video_current_pts = video_current_pts_drift + now;
    video_current_pts_drift = video_current_pts - now;
    device_clock.Resume(now_us);
    external_clock.Resume(now_us);
    paused_seek_base = std::numeric_limits<double>::quiet_NaN();
    paused = 0;
  } else {
    if (video_stream >= 0) {
      // Pausing with video waits up to 250 ms for a pending picture, then releases the picture
      // waiters.
      if (!p->FPictEvent.Wait(250)) p->FPictEvent.Set();
      if (abort_request || !p->Playing()) return;
    }
    const int64_t now_us = NowMicros();
    device_clock.Pause(now_us);
    external_clock.Pause(now_us);
    paused_seek_base = std::numeric_limits<double>::quiet_NaN();
    paused = 1;
  }
}

// Play thread (or the thread that stops the playback). Returns without waiting for a reader
// that is stuck inside a read that cannot be interrupted: that one ends on its own later and
// frees the state then.
void TVideoState::StreamClose() {
  // Once set, abort_request also ends the reader's loop.
  abort_request = 1;  // the library's interrupt callback now ends blocking reads
  // If the reader does not end within kReaderGraceMs, the owner is detached under the owner lock,
  // and the components are closed from this thread before the reader is let go.
  if (!parse_tid.JoinFor(kReaderGraceMs)) {
    {
      std::unique_lock g = LockOwner();  // waits for a report of the reader that is running
      owner_gone = true;
    }
    CloseComponents();
    parse_tid.Detach();
  }
  // The refresh thread is joined before the overlays are released.
  refresh_tid.Join();
  std::lock_guard g(pictq_mutex);
  for (TPictureSlot& s : pictq) s.Overlay.reset();
}

}  // namespace trelvix::player
