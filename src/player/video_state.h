// TVideoState: one playback, shared by the reader, the decoders, the refresh ticker, the audio
// callback and the play thread. Internal to the player.
//
// Ownership: the player holds the state (shared) between a successful open and the close of the
// playback; every thread of the playback is joined by StreamClose before the state goes.
// What one thread alone uses lives in a record owned by that thread (TThreadOwned: the reader,
// the sound output, the video and subtitle decoders, the play thread's drawing). Of the shared
// fields, those written by one thread and read by others are atomics; the picture queue is guarded
// by pictq_mutex, the subtitle queue by subpq_mutex, each packet queue by its own mutex.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/ff_ptr.h"
#include "media/sdlapi.h"
#include "media/unicode_io.h"
#include "player/packet_queue.h"
#include "player/player_types.h"
#include "player/player_util.h"
#include "player/thread_owned.h"
#include "runtime/main_thread.h"

namespace trelvix::player {

class TCustomPlayer;

inline constexpr int kPictureQueueSize = 2;
inline constexpr int kSubpictureQueueSize = 4;
inline constexpr int kMaxQueueSize = 15 * 1024 * 1024;
inline constexpr int kMinAudioQueueSize = 20 * 16 * 1024;
inline constexpr int kMinFrames = 5;
inline constexpr double kSyncThreshold = 0.01;
inline constexpr double kNoSyncThreshold = 10.0;
inline constexpr double kFrameSkipFactor = 0.05;
inline constexpr double kLateDropMargin = 0.5;
inline constexpr int kAudioBufferSize = 288000;
inline constexpr int kSampleArraySize = 2 * 65536;
inline constexpr int kAudioDiffAvgNb = 20;
inline constexpr int kSDLAudioBufferSamples = 1024;
// How long closing a playback waits for a reader inside a read that cannot be interrupted
// before leaving it to end on its own.
inline constexpr int kReaderGraceMs = 500;

// The playback's own events (SDL user events; one block of types registered per process).
enum TPlaybackEvent {
  kAllocEvent = 0,        // 24: allocate a picture slot's overlay
  kRefreshEvent = 1,      // 25: time to look at the picture queue
  kQuitEvent = 2,         // 26: close the playback
  kReopenEvent = 3,       // 27: reopen the surface (the aspect changed)
  kResizeEvent = 4,       // the host was resized (data1 x data2)
  kExposeEvent = 5,       // the host needs its picture again
  kSwitchEvent = 6,       // carry out the pending stream switch
  kPicturesEndEvent = 7,  // the video decoder gave out its last picture: look for the end
  kEventCount = 8,
};

// The first SDL event type of the player's block; (Uint32)-1 when none could be registered.
uint32_t PlaybackEventBase();

// What the playback keeps of each stream of the file, taken by the reader right after probing
// and never changed afterwards: stream switches and component opens on other threads read this
// instead of the container context, which only the reader touches while it reads.
struct TStreamSnapshot {
  int type = -1;  // AVMediaType
  media::CodecParametersPtr par;
  AVRational time_base{1, 25};
  int64_t duration = AV_NOPTS_VALUE;  // in time_base
  AVRational frame_rate{0, 1};        // video: the guessed frame rate
  std::string rotation_filters;       // video: the filters that turn the picture upright
};

// The player's options as they were when the playback was opened; read by the playback's
// threads, so that a reader left behind on a stalled source never reads the player.
struct TPlaybackOptions {
  int frame_width = 0, frame_height = 0, frame_pix_fmt = -1;
  bool genpts = false;
  int seek_by_bytes = -1;
  int64_t start_time = INT64_MIN;
  int wanted_stream[7] = {-1, -1, -1, -1, -1, -1, -1};
  bool audio_disable = false, video_disable = false, display_disable = false;
  int debug = 0, workaround_bugs = 1, lowres = 0, idct_algo = 0;
  bool fast = false;
  int skip_frame = 0, skip_idct = 0, skip_loop_filter = 0;
  int error_recognition = 1, error_concealment = 3;
  bool sdl_audio = false;       // SDL's audio subsystem is running
  std::string sdl_audio_error;  // why it is not
  std::shared_ptr<AVIOContext> custom_io;
};

// The playback's clock of the sound that the device is playing: the callback publishes the time
// of the end of what it has handed over minus what is still buffered (its own buffer and the
// device's), with the wall time of that moment; readers on any thread let it run on from there.
// Stopped while paused.
class TAudioClockState {
 public:
  // pts: the time (s) of the sample the device plays at `at` (µs of the wall clock); limit: the
  // end of what the device has been given, which the clock never passes.
  void Set(double pts, double limit, int64_t at) {
    std::lock_guard g(FLock);
    FPts = pts;
    FLimit = limit;
    FAt = at;
    FValid = true;
  }
  // Until the first callback after an open or a seek: the time that Reset gave.
  double Get(int64_t now) const {
    std::lock_guard g(FLock);
    if (FPaused) return FPausedPts;
    if (!FValid) return FPts;
    return std::min(FPts + static_cast<double>(now - FAt) / 1000000.0, FLimit);
  }
  void Pause(int64_t now) {
    std::lock_guard g(FLock);
    if (FPaused) return;
    FPausedPts =
        FValid ? std::min(FPts + static_cast<double>(now - FAt) / 1000000.0, FLimit) : FPts;
    FPaused = true;
  }
  // Runs on from the paused value until the next callback sets the clock again.
  void Resume(int64_t now) {
    std::lock_guard g(FLock);
    if (!FPaused) return;
    if (FValid) {
      FPts = FPausedPts;
      FAt = now;
    }
    FPaused = false;
  }
  // A new position (open, seek): the clock stands there until the next callback; while paused
  // it is also the paused value.
  void Reset(double pts) {
    std::lock_guard g(FLock);
    FValid = false;
    FPts = pts;
    if (FPaused) FPausedPts = pts;
  }

 private:
  mutable std::mutex FLock;
  double FPts = 0, FLimit = 0;
  int64_t FAt = 0;
  bool FValid = false;
  double FPausedPts = 0;
  bool FPaused = false;
};

// The external clock: runs with the wall clock from a set time, stands still while paused.
class TExternalClock {
 public:
  void Set(double pts, int64_t now) {
    std::lock_guard g(FLock);
    FPts = pts;
    FAt = now;
  }
  double Get(int64_t now) const {
    std::lock_guard g(FLock);
    if (FPaused) return FPts;
    return FPts + static_cast<double>(now - FAt) / 1000000.0;
  }
  void Pause(int64_t now) {
    std::lock_guard g(FLock);
    if (FPaused) return;
    FPts += static_cast<double>(now - FAt) / 1000000.0;
    FAt = now;
    FPaused = true;
  }
  void Resume(int64_t now) {
    std::lock_guard g(FLock);
    FAt = now;
    FPaused = false;
  }

 private:
  mutable std::mutex FLock;
  double FPts = 0;
  int64_t FAt = 0;
  bool FPaused = false;
};

struct TPictureSlot {
  double PTS = 0;             // seconds
  double DueTime = 0;         // wall time (s); Guarded by pictq_mutex
  int64_t Pos = -1;           // byte position
  media::FramePtr Overlay;    // YUV 4:2:0, allocated by the play thread
  int Width = 0, Height = 0;  // of the overlay
  bool Allocated = false;     // Guarded by pictq_mutex
  int PixFmt = -1;
  AVRational SampleAspect{0, 1};
  int Serial = 0;  // the seek the picture belongs to; older ones are dropped unseen
  // Decoded for a seek or an open while paused, or as a single step: shown although paused.
  // Pictures that were already queued when the playback paused wait for the resume.
  bool ShowWhilePaused = false;
  int ColorSpace = 2;  // AVColorSpace of the decoded picture (2: unspecified)
  int ColorRange = 0;  // AVColorRange
};

struct TSubtitleSlot {
  double PTS = 0;
  AVSubtitle Subtitle{};
  bool Valid = false;
  int Serial = 0;  // the seek the subtitle belongs to; older ones are dropped unseen
};

// The picture shown last, kept for redraws and CurrentFrame. Guarded by shown_mutex.
struct TShownPicture {
  media::FramePtr Frame;  // a reference to the overlay's picture
  double PTS = 0;
  AVRational SampleAspect{0, 1};
  int Serial = 0;
  int ColorSpace = 2;
  int ColorRange = 0;
  bool Valid = false;
};

// What only the reader thread uses while it reads.
struct TReaderRecord {
  static constexpr const char* kName = "reader";
  int last_paused = 0;
  bool eof = false;            // the container has no more packets
  bool eof_signalled = false;  // the end-of-input packet is queued
};

// What only the thread that hands sound to the device uses (SDL's audio thread, or the silent
// thread without a device); set up by the thread that opens the stream before the device
// starts, taken back by the one that closes it after the device stopped.
struct TAudioOutRecord {
  static constexpr const char* kName = "audio output";
  TAudioOutRecord() : buf1(kAudioBufferSize), buf2(kAudioBufferSize) {}
  ~TAudioOutRecord() { ff::av_channel_layout_uninit(&src_layout); }
  TAudioOutRecord(const TAudioOutRecord&) = delete;
  TAudioOutRecord& operator=(const TAudioOutRecord&) = delete;

  std::vector<uint8_t> buf1, buf2;  // decoded sound; after conversion
  uint8_t* buf = nullptr;           // what is being handed over: buf1, buf2 or a frame's data
  bool buf_silent = true;           // buf is filler
  double diff_cum = 0;              // sound against the master clock
  double diff_avg_coef = 0;
  double diff_threshold = 0;
  int diff_avg_count = 0;
  int serial = 0;            // the seek of the packets being decoded
  bool clock_stale = false;  // audio_clock is of before the last seek
  bool need_packet = true;
  media::FramePtr frame;
  int src_fmt = AV_SAMPLE_FMT_S16;
  int src_rate = 0;
  AVChannelLayout src_layout{};
  media::SwrPtr reformat_ctx;
};

// What only the video decoder thread uses; taken back by the thread that joined it.
struct TVideoDecodeRecord {
  static constexpr const char* kName = "video decoder";
  int serial = 0;  // the seek its pictures belong to
  bool need_packet = true;
  bool draining = false;  // the decoder was told the input ended
  int64_t faulty_pts = 0, faulty_dts = 0;
  int64_t last_dts_for_fault_detection = INT64_MIN;
  int64_t last_pts_for_fault_detection = INT64_MIN;
  float skip_frames_index = 0;
  // When the last queued picture is due (wall time, s) and what it was computed from. The
  // resume of a pause shifts it through TVideoState::frame_timer_shift.
  double frame_timer = 0;
  double frame_last_pts = 0;
  double frame_last_delay = 0;
};

// What only the subtitle decoder thread uses; taken back by the thread that joined it.
struct TSubtitleDecodeRecord {
  static constexpr const char* kName = "subtitle decoder";
  int serial = 0;  // the seek its subtitles belong to
};

// What only the play thread uses to draw: where the picture sits in the surface, the scaler to
// RGB and the sound visualisation.
struct TDisplayRecord {
  static constexpr const char* kName = "display";
  TDisplayRecord() = default;
  ~TDisplayRecord() {
    if (rdft) ff::av_rdft_end(rdft);
  }
  TDisplayRecord(const TDisplayRecord&) = delete;
  TDisplayRecord& operator=(const TDisplayRecord&) = delete;

  int xleft = 0, ytop = 0;  // of the display area in the surface
  media::SwsPtr sws;
  int sws_cs = -1, sws_range = -1;  // what sws converts from
  std::vector<uint8_t> rgb;
  int last_i_start = 0;  // sound visualisation
  int xpos = 0;          // the spectrum's next column
  RDFTContext* rdft = nullptr;
  int rdft_bits = 0;
  media::AvMemPtr<float> rdft_data;  // the transform wants the library's alignment
};

struct TVideoState : std::enable_shared_from_this<TVideoState> {
  explicit TVideoState(TCustomPlayer* owner);
  ~TVideoState();
  TVideoState(const TVideoState&) = delete;
  TVideoState& operator=(const TVideoState&) = delete;

  // ---- Set-up, reading, streams, clocks, seeking (playback_reader.cpp)
  // Starts the reader and waits until the file is open; null on failure (LastErrMsg is set).
  static std::shared_ptr<TVideoState> StreamOpen(TCustomPlayer* player, const std::string& name,
                                                 const AVInputFormat* fmt, bool paused,
                                                 uint32_t serial);
  void ReaderThread();
  bool ReaderOpen();
  void ReaderLoop();
  void ExecuteSeek();
  void ApplyDiscard();
  void ReaderCleanup(bool failed);
  // -1 with the reason in `error` when the stream cannot be played.
  int StreamComponentOpen(int index, std::string* error = nullptr);
  void StreamComponentClose(int index);
  bool CanDecode(int index, std::string* error);  // the stream's decoder opens
  void CloseComponents();
  // Checks the request on the calling thread, then has the play thread carry it out.
  bool SwitchStream(int type, int index);
  void DoSwitchStream();  // play thread (event kSwitchEvent)
  double AudioClock() const;
  // Where a relative seek starts from: while paused after a seek, that seek's target (the clocks
  // stand still while paused), else the master clock.
  double SeekBase() const;
  double VideoClock() const;
  double ExternalClock() const;
  double MasterClock() const;
  int MasterSyncType() const;
  void RequestSeek(int flags, bool wait, int64_t rel, int64_t pos);
  void TogglePausePlayback();
  void StreamClose();
  bool PushEvent(TPlaybackEvent kind, int data1 = 0, int data2 = 0);
  void Report(const std::string& text, bool store);
  // Runs f(player) unless the player has let go of this playback (a reader left behind on a
  // stalled source). False when it did not run.
  template <class F>
  bool WithOwner(F&& f) {
    std::unique_lock g = LockOwner();
    if (owner_gone) return false;
    f(Owner);
    return true;
  }
  // Takes owner_mutex. A report made under it may log, and a log line waits for the main
  // thread; so on the main thread the wait serves the main-thread queue instead of blocking it.
  std::unique_lock<std::mutex> LockOwner() {
    std::unique_lock g(owner_mutex, std::defer_lock);
    if (!runtime::IsMainThread()) {
      g.lock();
      return g;
    }
    while (!g.try_lock()) runtime::CheckSynchronize(1);
    return g;
  }

  // ---- Audio (playback_audio.cpp)
  int AudioOpen(AVCodecContext* ctx, std::string& error);
  void SilentAudioThread();
  void AudioClose();
  static void AudioCallback(void* opaque, uint8_t* stream, int len);
  void FillAudio(uint8_t* stream, int len);
  int AudioDecodeFrame(double& pts);
  int ConvertAudioFrame(const AVFrame* frame);
  int SynchronizeAudio(uint8_t* samples, int size);
  void UpdateSampleDisplay(const uint8_t* samples, int size);
  void DrawAudioDisplay();

  // ---- Video, subtitles (playback_video.cpp)
  void VideoThread();
  int ConfigureVideoFilters(const AVFrame* frame);
  int DecodeVideoPicture(AVFrame* frame);
  int GetVideoFrame(AVFrame* frame, double& pts, int64_t& pos);
  // pts: NaN when the picture has no time stamp. show_paused: see TPictureSlot.
  int QueueDecodedPicture(AVFrame* frame, double pts, int64_t pos, bool show_paused);
  int StorePictureSlot(AVFrame* frame, double pts, int64_t pos, bool show_paused);
  void EndOfPictures();  // video thread: the decoder has given out its last picture
  double ComputeDueTime(double pts);
  void AllocatePicture();  // play thread (event 24)
  void SubtitleThread();
  void FreeSubtitleSlot(TSubtitleSlot& slot);

  // ---- Refresh and display (playback_display.cpp), play thread unless noted
  void RefreshThread();  // its own thread
  void RefreshVideo(bool dequeue);
  void DisplayCurrent(TPictureSlot* slot = nullptr);
  int OpenSurface(bool force);
  void DisplayPicture(TPictureSlot* slot);
  void ShowFrame(const AVFrame* frame, AVRational sar, int colorspace, int color_range);
  void DropStaleSubtitles();  // under subpq_mutex
  void Resize(int w, int h);
  void FillDisplayBlack();

  TCustomPlayer* const Owner;  // see WithOwner for the reader
  std::mutex owner_mutex;
  bool owner_gone = false;  // Guarded by owner_mutex.
  uint32_t serial = 0;
  TPlaybackOptions opts;  // set before the reader starts, then read only
  // Set by the reader before Opened becomes 1, then read only.
  std::vector<TStreamSnapshot> streams;
  std::atomic<int> Opened{0};  // 0 opening, 1 open, -1 failed, -2 failed and cleaned up

  // The records of one thread each; everything else below is shared: atomics, or guarded by
  // the lock named with it, or set before the threads that read it start.
  TThreadOwned<TReaderRecord> reader;
  TThreadOwned<TAudioOutRecord> audio_out;
  TThreadOwned<TVideoDecodeRecord> video_dec;
  TThreadOwned<TSubtitleDecodeRecord> subtitle_dec;
  TThreadOwned<TDisplayRecord> display;  // the play thread

  TWorker parse_tid, video_tid, refresh_tid, subtitle_tid;
  const AVInputFormat* iformat = nullptr;
  std::atomic<int> no_background{0};
  std::atomic<int> abort_request{0};
  std::atomic<bool> OpenTimedOut{false};  // StreamOpen gave up waiting for the open
  std::atomic<int> paused{0};
  // While paused: the target (s) of the last seek asked for during the pause; NaN when none.
  std::atomic<double> paused_seek_base{std::numeric_limits<double>::quiet_NaN()};
  std::atomic<int> seek_req{0};
  std::atomic<int> seek_flags{0};
  std::atomic<int64_t> seek_pos{0};
  std::atomic<int64_t> seek_rel{0};
  std::atomic<int> read_pause_return{0};
  std::atomic<int64_t> read_pos{0};  // the reader's byte position after its last read

  media::UnicodeIOPtr io;  // declared before the context that reads through it
  media::InputFormatPtr ic_owner;
  AVFormatContext* ic = nullptr;  // set by the reader before Opened becomes 1
  std::string filename;           // UTF-8
  std::string lib_filename;

  // Held while a packet is routed to its queue, while queues are flushed after a seek and while
  // components are closed and opened; never across a read or a seek of the container.
  std::mutex stream_lock;
  std::atomic<bool> discard_dirty{false};  // the reader applies the streams' discard settings
  std::atomic<int> audio_stream{-1};
  std::atomic<int> av_sync_type{AV_SYNC_AUDIO_MASTER};
  TExternalClock external_clock;
  TAudioClockState device_clock;  // the sound the device plays

  std::atomic<double> audio_clock{0};
  AVRational audio_time_base{1, 1};
  media::CodecContextPtr audio_ctx;
  TPacketQueue audioq;
  int audio_hw_buf_size = 0;
  SDL_AudioDeviceID audio_dev = 0;
  // Without a sound device the sound is decoded and dropped at the pace of the wall clock by
  // this thread, so that the clock, positions and the end behave as with a device.
  TWorker silent_audio_tid;
  std::atomic<bool> silent_audio_stop{false};
  std::atomic<int> audio_rate{0}, audio_channels{0};  // of the device
  std::atomic<int> audio_buf_size{0};
  std::atomic<int> audio_buf_index{0};
  std::atomic<int64_t> audio_callback_time{0};
  // The device asked for sound while playing and none was decoded: at the end of input, all of
  // it has been played.
  std::atomic<bool> audio_starved{false};

  std::atomic<int> show_audio{0};  // 0 none, 1 wave, 2 spectrum
  std::unique_ptr<std::atomic<int16_t>[]> sample_array;
  std::atomic<int> sample_array_index{0};

  std::atomic<int> subtitle_stream{-1};
  std::atomic<int> subtitle_stream_changed{0};
  AVRational subtitle_time_base{1, 1000};
  media::CodecContextPtr subtitle_ctx;
  TPacketQueue subtitleq;
  TSubtitleSlot subpq[kSubpictureQueueSize];
  int subpq_size = 0, subpq_rindex = 0, subpq_windex = 0;  // Guarded by subpq_mutex
  std::mutex subpq_mutex;
  std::condition_variable subpq_cond;

  std::atomic<double> video_clock{0};
  std::atomic<int> video_stream{-1};
  AVRational video_time_base{1, 25};
  std::string video_rotation_filters;
  media::CodecContextPtr video_ctx;
  TPacketQueue videoq;
  std::atomic<double> video_current_pts{0};
  std::atomic<double> video_current_pts_drift{0};
  std::atomic<int64_t> video_current_pos{-1};
  AVRational video_frame_rate{0, 1};

  TPictureSlot pictq[kPictureQueueSize];
  int pictq_size = 0, pictq_rindex = 0, pictq_windex = 0;  // Guarded by pictq_mutex
  std::mutex pictq_mutex;
  std::condition_variable pictq_cond;
  int alloc_width = 0, alloc_height = 0, alloc_fmt = -1;  // Guarded by pictq_mutex
  AVRational alloc_sar{0, 1};                             // Guarded by pictq_mutex
  // Wall time a resume added to the pictures' due times, for the video thread to add to its
  // frame timer. Guarded by pictq_mutex.
  double frame_timer_shift = 0;

  std::mutex shown_mutex;
  TShownPicture shown;  // Guarded by shown_mutex

  // Display area in the surface: play thread.
  std::atomic<int> width{0}, height{0};

  // Video thread: the filter graph and the size it was made for.
  media::FilterGraphPtr graph;
  AVFilterContext* in_video_filter = nullptr;
  AVFilterContext* out_video_filter = nullptr;
  int graph_width = 0, graph_height = 0, graph_format = -1;
  AVRational graph_sar{0, 1};

  std::atomic<float> skip_frames{1.0f};
  std::atomic<int> refresh{0};

  int64_t StartTime = 0;  // µs, 0 when none
  int64_t Duration = -1;  // µs, -1 when none
  std::atomic<int64_t> AudioDuration{-1};
  int64_t BitRate = 0;
  int VideoWidth = -1, VideoHeight = -1;  // of the video codec at open
  bool IsImage2 = false, IsDevice = false;
  std::atomic<int> ErrorEOF{0}, EventEOF{0}, ReachEOF{0};
  std::atomic<int> Reading{0};
  std::atomic<int> open_paused{0}, seek_paused{0}, seek_done{0}, seek_flushed{0};
  std::atomic<int> seek_serial{0};  // executed seeks; flush markers carry the value

  // A stream switch handed to the play thread. Guarded by switch_mutex.
  std::mutex switch_mutex;
  std::condition_variable switch_cond;
  int switch_type = -1, switch_index = -1, switch_current = -1;
  bool switch_pending = false;
  std::string switch_error;  // why the switch failed; empty when it worked
  std::mutex seek_mutex;     // one seek request at a time
};

}  // namespace trelvix::player
