// The player component: options, opening and stopping, control calls, the event ring and event
// thread, the play thread with its event loop, position updates and the hooks.
#include "player/ff_player.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "decoder/rgb_convert.h"
#include "media/ff_load.h"
#include "media/ff_log.h"
#include "player/host_binding.h"
#include "player/player_messages.h"
#include "player/video_state.h"
#include "runtime/bitmap.h"
#include "runtime/format.h"
#include "runtime/main_thread.h"

namespace trelvix::player {
namespace {

// Playback numbers are unique in the process, not per player: SDL's event queue is shared by
// every player, and an event a closed player left behind (an allocation request, say) must never
// be taken for one of a later playback of another player.
// How long Stop(true) waits for the play thread.
constexpr int kStopWaitMs = 900;

// Each call returns the previous counter value plus one, so the first playback gets 1. Relaxed
// ordering is enough because only uniqueness of the number matters, not its order against other
// memory.
uint32_t NextPlaybackSerial() {
  static std::atomic<uint32_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace

// The surface and the decoder are made once and live as long as the player, so Surface() and
// Decoder() dereference them without checks. InitOptions then sets the option defaults and resets
// the per-playback state.
TCustomPlayer::TCustomPlayer()
    : TFFBaseComponent(msg::kVersion),
      FSurface(std::make_shared<TVideoSurface>()),
      FDecoder(std::make_unique<decoder::TFFDecoder>()) {
  InitOptions();
}

// Handlers are cleared first so no hook, position or state callback reaches the host while the
// playback is torn down. After that the playback is stopped, the event thread is ended and the
// play thread is joined, in that order.
TCustomPlayer::~TCustomPlayer() {
  {
    std::lock_guard g(FHandlerLock);
    FOnAudioHook = nullptr;
    FOnVideoHook = nullptr;
    FOnPosition = nullptr;
    FOnPlayState = nullptr;
  }
  Stop(true);
  EndEventThread(true);
  FPlayThread.Join();
  // Cleared before the binding is destroyed: the surface's update callback holds a raw pointer to
  // the binding, set in Open.
  FSurface->SetOnUpdate(nullptr);
  FHostBinding.reset();
  {
    // Each convert context is destroyed under its own lock, so a conversion that still holds that
    // lock finishes first.
    std::lock_guard g(FHookLock);
    FHookContext.reset();
  }
  {
    std::lock_guard g(FRGBLock);
    FRGBContext.reset();
  }
}

// ---------------------------------------------------------------------------------------------
// Options

void TCustomPlayer::InitOptions() {
  // Restores the decoding options to their defaults and then the per-playback state. It runs from
  // the constructor; ResetPlayState also runs after every closed playback.
  Fsws_flags = SWS_BICUBIC;
  Ffile_iformat = nullptr;
  Fvfilters.clear();
  Fworkaround_bugs = 1;
  Ferror_recognition = 1;
  Ferror_concealment = 3;
  Fdecoder_reorder_pts = -1;
  Fframedrop = 1;
  Frdftspeed = 20;
  ResetPlayState();
}

// Runs after every closed playback. Wanted streams, seek_by_bytes, start time, play time, repeat
// type, vertical flip and custom I/O return to their defaults here, which is why they must be set
// again before each Open. FLastPTS set to kNoTime makes the next reported position always post.
void TCustomPlayer::ResetPlayState() {
  FSurface->Reset();
  FSurface->Update();
  FLastPTS = kNoTime;
  FCurrentPTS = -1;
  {
    std::lock_guard g(FPositionLock);
    FMaxPTS = kNoTime;
    FMaxPTSSerial = -1;
  }
  Fstep = false;
  // Seven slots, indexed by media type plus one, so type -1 maps to slot 0.
  for (auto& w : Fwanted_stream) w = -1;
  Fseek_by_bytes = -1;
  {
    std::lock_guard g(FInfoLock);
    FCustomIO.reset();
  }
  Fstart_time = kNoTime;
  FPlayTime = kNoTime;
  FRepeatType = rtStop;
  FVerticalFlip = false;
  // Leaves the seek event signalled and FSeeking false, so no seek appears to be in progress once
  // the playback is gone.
  FSeekEvent.Set();
  FSeeking = false;
}

// The search path is set before loading. On failure the loader's message is copied into
// FLastErrMsg under FInfoLock.
bool TCustomPlayer::LoadAVLib(const std::string& APath) {
  media::FFLoader().SetLibraryPath(APath);
  if (media::FFLoader().Load(media::kPlayerLibraries)) return true;
  std::lock_guard g(FInfoLock);
  FLastErrMsg = media::FFLoader().LastErrMsg();
  return false;
}

bool TCustomPlayer::AVLibLoaded() const {
  return media::FFLoader().Loaded(media::kPlayerLibraries);
}

void TCustomPlayer::UnloadAVLib() {
  // A running playback is stopped, with waiting, before the libraries it uses are unloaded.
  Stop(true);
  media::FFLoader().Unload(media::kPlayerLibraries);
}

void TCustomPlayer::SetAspectRatio(float AValue) {
  // An equal value returns early, so no needless reopen happens. While playing, kReopenEvent makes
  // the play thread reopen the surface and redraw the current picture.
  if (FAspectRatio == AValue) return;
  FAspectRatio = AValue;
  if (auto vs = State()) vs->PushEvent(kReopenEvent);
}

void TCustomPlayer::SetShowAudio(TShowAudio AValue) {
  FShowAudio = AValue;
  auto vs = State();
  // Applied to the running playback only when it has audio and the display is enabled; otherwise
  // the value is only stored.
  if (vs && vs->audio_stream >= 0 && !Fdisplay_disable) vs->show_audio = static_cast<int>(AValue);
}

void TCustomPlayer::SetVideoHookBitsPixel(int AValue) {
  if (FVideoHookBitsPixel == AValue) return;
  FVideoHookBitsPixel = AValue;
  {
    std::lock_guard g(FRGBLock);
    if (FRGBContext) FRGBContext->ResetRGBContext(AValue);
  }
  std::lock_guard g(FHookLock);
  if (FHookContext) FHookContext->ResetRGBContext(AValue);
}

std::string TCustomPlayer::ForceFormat() const {
  // Empty when no format is forced or the forced format has no name.
  return Ffile_iformat && Ffile_iformat->name ? Ffile_iformat->name : "";
}

void TCustomPlayer::SetForceFormat(const std::string& AValue) {
  // Without the format library, nothing changes: an error is logged and stored. An empty name
  // clears the forced format. An unknown name throws and leaves the previous format in place.
  if (!media::FFLoader().Loaded(media::avFormat)) {
    ReportPlayerError(msg::kLibrariesNotLoaded, true);
    return;
  }
  if (AValue.empty()) {
    Ffile_iformat = nullptr;
    return;
  }
  const AVInputFormat* fmt = ff::av_find_input_format(AValue.c_str());
  if (!fmt) throw std::invalid_argument(runtime::Format(msg::kUnknownInputFormat, AValue.c_str()));
  Ffile_iformat = fmt;
}

int TCustomPlayer::AudioStreamIndex() const {
  // Each index is -1 while nothing plays.
  auto vs = State();
  return vs ? vs->audio_stream.load() : -1;
}
int TCustomPlayer::VideoStreamIndex() const {
  auto vs = State();
  return vs ? vs->video_stream.load() : -1;
}
int TCustomPlayer::SubtitleStreamIndex() const {
  auto vs = State();
  return vs ? vs->subtitle_stream.load() : -1;
}
void TCustomPlayer::SwitchStream(int type, int index) {
  // A call made while the main thread already waits inside the player (from a handler, say) is
  // refused with a message. Otherwise the switch runs inside its own main-thread wait.
  if (InMainWait()) {
    ReportPlayerError(msg::kPlayerBusy, true);
    return;
  }
  TMainWait waiting(*this);
  if (auto vs = State()) vs->SwitchStream(type, index);
}
void TCustomPlayer::SetAudioStreamIndex(int AValue) {
  SwitchStream(kMediaTypeAudio, AValue);
}
void TCustomPlayer::SetVideoStreamIndex(int AValue) {
  SwitchStream(kMediaTypeVideo, AValue);
}
void TCustomPlayer::SetSubtitleStreamIndex(int AValue) {
  SwitchStream(kMediaTypeSubtitle, AValue);
}

std::string TCustomPlayer::FileName() const {
  std::lock_guard g(FInfoLock);
  return Finput_filename;
}

std::string TCustomPlayer::LastErrMsg() const {
  std::lock_guard g(FInfoLock);
  return FLastErrMsg;
}

// Held only until the playback ends: ResetPlayState drops it.
void TCustomPlayer::SetCustomIO(std::shared_ptr<AVIOContext> AIO) {
  std::lock_guard g(FInfoLock);
  FCustomIO = std::move(AIO);
}

std::string TCustomPlayer::LastWarning() const {
  std::lock_guard g(FInfoLock);
  return FLastWarning;
}

bool TCustomPlayer::Paused() const {
  auto vs = State();
  // True also when nothing plays.
  return !vs || vs->paused;
}

bool TCustomPlayer::Playing() const {
  return State() != nullptr;
}

TCustomPlayer::TMainWait::TMainWait(TCustomPlayer& p) : FPlayer(p), FMain(runtime::IsMainThread()) {
  // Only waits begun on the main thread are counted. FMainWaits is a plain int touched only on
  // that thread.
  if (FMain) ++FPlayer.FMainWaits;
}

TCustomPlayer::TMainWait::~TMainWait() {
  if (FMain) --FPlayer.FMainWaits;
}

bool TCustomPlayer::InMainWait() const {
  // Calls from worker threads are never refused by this check, because it also requires the main
  // thread.
  return FMainWaits > 0 && runtime::IsMainThread();
}

std::shared_ptr<TVideoState> TCustomPlayer::State() const {
  // Returns a copy of the pointer taken under the lock. The caller thus keeps the state alive even
  // if ClosePlayback drops FVideoState meanwhile.
  std::lock_guard g(FStateLock);
  return FVideoState;
}

void TCustomPlayer::SetOnFileOpen(TFileOpenEvent fn) {
  // Callers copy a handler under FHandlerLock and call the copy without the lock, so a handler may
  // replace handlers while it runs.
  std::lock_guard g(FHandlerLock);
  FOnFileOpen = std::move(fn);
}
void TCustomPlayer::SetOnPosition(TPositionEvent fn) {
  std::lock_guard g(FHandlerLock);
  FOnPosition = std::move(fn);
}
void TCustomPlayer::SetOnState(TPlayStateEvent fn) {
  std::lock_guard g(FHandlerLock);
  FOnPlayState = std::move(fn);
}
void TCustomPlayer::SetOnVideoHook(TVideoHookEvent fn) {
  std::lock_guard g(FHandlerLock);
  FOnVideoHook = std::move(fn);
}
void TCustomPlayer::SetOnAudioHook(TAudioHookEvent fn) {
  std::lock_guard g(FHandlerLock);
  FOnAudioHook = std::move(fn);
}

void TCustomPlayer::ReportPlayerError(const std::string& msg, bool store) {
  // Always logs; the message becomes LastErrMsg only when store is true.
  media::TFFLogger::Post(this, media::llError, msg);
  if (store) StoreError(msg);
}

void TCustomPlayer::StoreError(const std::string& msg) {
  std::lock_guard g(FInfoLock);
  FLastErrMsg = msg;
}

void TCustomPlayer::ReportWarning(const std::string& msg) {
  // Unlike errors, every warning is also kept as LastWarning.
  media::TFFLogger::Post(this, media::llWarning, msg);
  std::lock_guard g(FInfoLock);
  FLastWarning = msg;
}

// ---------------------------------------------------------------------------------------------
// SDL

bool TCustomPlayer::InitSDL(QWidget* host) {
  std::string error;
  {
    // Returns true at once while SDL is active for this player. The events subsystem is required.
    // The audio subsystem is optional: its failure is kept in FSdlAudioError and playback goes on
    // without sound. The hint is set before init so SDL installs no signal handlers.
    std::lock_guard g(FSdlLock);
    if (FSdlActive) return true;
    sdl::SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (sdl::SDL_InitSubSystem(SDL_INIT_EVENTS) != 0) {
      error = sdl::SDL_GetError();
    } else {
      FSdlActive = true;
      FSdlAudio = false;
      FSdlAudioError.clear();
      if (!Faudio_disable) {
        // Without a sound device the pictures still play: the audio stream then reports
        // that the device cannot be opened.
        if (sdl::SDL_InitSubSystem(SDL_INIT_AUDIO) == 0)
          FSdlAudio = true;
        else
          FSdlAudioError = sdl::SDL_GetError();
      }
    }
  }
  if (!FSdlActive) {
    const auto handle = static_cast<unsigned>(reinterpret_cast<uintptr_t>(host));
    ReportPlayerError(runtime::Format(msg::kSDLInitFailed, handle, error.c_str()), true);
    return false;
  }
  PlaybackEventBase();
  // Driver names are logged only when there is a host widget.
  if (host) {
    const char* audio = FSdlAudio ? sdl::SDL_GetCurrentAudioDriver() : nullptr;
    if (audio) ff::av_log(nullptr, AV_LOG_DEBUG, msg::kUsingAudioDriver, audio);
    const QString video = QGuiApplication::platformName();
    if (!video.isEmpty())
      ff::av_log(nullptr, AV_LOG_DEBUG, msg::kUsingVideoDriver, video.toUtf8().constData());
  }
  return true;
}

void TCustomPlayer::QuitSDL() {
  // Does nothing when inactive, so the several paths that end a playback may each call it. Audio
  // is quit only if this player started it.
  std::lock_guard g(FSdlLock);
  if (!FSdlActive) return;
  sdl::SDL_QuitSubSystem(SDL_INIT_EVENTS | (FSdlAudio ? SDL_INIT_AUDIO : 0));
  FSdlActive = false;
  FSdlAudio = false;
}

bool TCustomPlayer::PushEvent(uint32_t serial, int kind, int data1, int data2) {
  // The event type is the base plus kind. The playback serial travels in user.code, so
  // RunEventLoop can drop events of an earlier playback. The two ints ride in the pointer fields
  // via intptr_t: a resize to 1280x720 carries data1 1280 and data2 720. Pushing under FSdlLock
  // means nothing is pushed after QuitSDL. SDL_PushEvent returns 1 only when the event was queued.
  const uint32_t base = PlaybackEventBase();
  if (base == static_cast<uint32_t>(-1)) return false;
  std::lock_guard g(FSdlLock);
  if (!FSdlActive) return false;
  SDL_Event ev{};
  ev.type = base + static_cast<uint32_t>(kind);
  ev.user.code = static_cast<Sint32>(serial);
  ev.user.data1 = reinterpret_cast<void*>(static_cast<intptr_t>(data1));
  ev.user.data2 = reinterpret_cast<void*>(static_cast<intptr_t>(data2));
  return sdl::SDL_PushEvent(&ev) == 1;
}

// ---------------------------------------------------------------------------------------------
// Open and stop

bool TCustomPlayer::Open(const std::string& AFileName, QWidget* AScreenHandle, bool APaused) {
  // Order matters: library check, refusal of a nested call, then stop the old playback and its
  // threads before this call's own wait begins.
  if (!AVLibLoaded()) {
    ReportPlayerError(msg::kLibrariesNotLoaded, true);
    return false;
  }
  if (InMainWait()) {
    ReportPlayerError(msg::kPlayerBusy, true);
    return false;
  }
  // Stop runs before the TMainWait below exists. Otherwise Stop would see InMainWait() as true and
  // return without waiting.
  Stop(true);
  EndEventThread(true);
  FPlayThread.Join();
  TMainWait waiting(*this);
  FSurface->SetOnUpdate(nullptr);
  FHostBinding.reset();
  FScreenHandle = nullptr;

  // Only a non-default choice is set, so that an outer setting survives.
  if (FAudioDriver == adDirectSound)
    setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
  else if (FAudioDriver == adWaveOut)
    setenv("SDL_AUDIODRIVER", "alsa", 1);
  if (!InitSDL(AScreenHandle)) return false;
  // The full-screen size comes from the primary screen, and only when the application object is a
  // QGuiApplication.
  if (!Fdisplay_disable) {
    QScreen* screen = qobject_cast<QGuiApplication*>(QCoreApplication::instance())
                          ? QGuiApplication::primaryScreen()
                          : nullptr;
    if (screen) {
      Ffs_screen_width = screen->size().width();
      Ffs_screen_height = screen->size().height();
    }
  }

  {
    std::lock_guard g(FInfoLock);
    FLastWarning.clear();
  }
  // A new serial comes before StreamOpen, so every event the new playback pushes carries it, and
  // leftovers of the old playback are ignored.
  FSerial = NextPlaybackSerial();
  // Cleared so that WaitForStop waits for this playback. It is set again on a failed open and when
  // the play thread ends.
  FStopEvent.Reset();
  // Drops any position or state items left over from the previous playback.
  FPlayEvent.Clear();
  std::shared_ptr<TVideoState> vs =
      TVideoState::StreamOpen(this, AFileName, Ffile_iformat, APaused, FSerial);
  if (!vs) {
    // On a failed open, SDL is released and the stop event is signalled again, so a later Stop
    // does not wait for a playback that never started.
    QuitSDL();
    FStopEvent.Set();
    return false;
  }
  {
    std::lock_guard g(FStateLock);
    FVideoState = vs;
  }
  {
    std::lock_guard g(FInfoLock);
    Finput_filename = AFileName;
  }
  FScreenHandle = AScreenHandle;
  // The resize and expose callbacks capture this playback's serial, so after another Open they can
  // no longer act on the new playback.
  if (AScreenHandle) {
    const uint32_t serial = FSerial;
    FHostBinding = std::make_unique<THostBinding>(
        AScreenHandle, FSurface,
        [this, serial](int w, int h) { PushEvent(serial, kResizeEvent, w, h); },
        [this, serial] { PushEvent(serial, kExposeEvent); });
    THostBinding* binding = FHostBinding.get();
    FSurface->SetOnUpdate([binding] { binding->RequestRepaint(); });
  }
  FDecoder->SetFileHandle(vs->ic);
  if (FTriggerEventInMainThread)
    runtime::CallInMainThread([this] { DoFileOpen(); });
  else
    DoFileOpen();
  // The threads start only after DoFileOpen, so the screen size it settles is already set when
  // they start.
  StartThreads();
  return true;
}

void TCustomPlayer::DoFileOpen() {
  // The RGB contexts are reset to the current depth. The handler gets a duration of 0 for an
  // IsImage2 source and -1 x -1 without video, and may change the screen size through its last two
  // arguments. If either dimension is still 0 and there is a host, the host's size is used: a
  // handler leaving 0 x 0 on a 640x480 widget gives 640x480.
  const int bits = FVideoHookBitsPixel;
  {
    std::lock_guard g(FRGBLock);
    if (FRGBContext) FRGBContext->ResetRGBContext(bits);
  }
  {
    std::lock_guard g(FHookLock);
    if (FHookContext) FHookContext->ResetRGBContext(bits);
  }
  TFileOpenEvent handler;
  {
    std::lock_guard g(FHandlerLock);
    handler = FOnFileOpen;
  }
  auto vs = State();
  if (handler && vs) {
    const int64_t duration = vs->IsImage2 ? 0 : vs->Duration;
    const bool video = vs->video_stream >= 0 && vs->VideoWidth > 0;
    // Local copies, because the atomic fields cannot be bound to the handler's reference
    // parameters.
    int sw = Fscreen_width, sh = Fscreen_height;
    handler(this, duration, video ? vs->VideoWidth : -1, video ? vs->VideoHeight : -1, sw, sh);
    Fscreen_width = sw;
    Fscreen_height = sh;
  }
  if (FScreenHandle && (Fscreen_width == 0 || Fscreen_height == 0)) {
    Fscreen_width = FScreenHandle->width();
    Fscreen_height = FScreenHandle->height();
  }
}

void TCustomPlayer::StartThreads() {
  // Cleared before starting, so the new event thread's loop runs. If a thread cannot be created,
  // the error is stored and the playback is closed under FDataLock with SDL quit. The stop event
  // is set so waits return.
  FEventThreadTerminated = false;
  try {
    FEventThread.Start(TThreadRole::kEvent, [this] { EventThreadExecute(); });
    FPlayThread.Start(TThreadRole::kPlay, [this] { PlayThreadExecute(); });
  } catch (const std::system_error&) {
    ReportPlayerError(msg::kCreateThreadFailed, true);
    std::lock_guard g(FDataLock);
    ClosePlayback(true);
    FStopEvent.Set();
  }
}

void TCustomPlayer::Stop(bool AWaitForStop) {
  // The quit event goes to the playback's own loop. Waiting happens only where allowed. After
  // waiting, the play thread is joined for at most kStopWaitMs; if it ended, SDL is quit here. The
  // event thread is ended unless the caller is that thread or a handler it is delivering. Passing
  // !ended joins without forcing when the play thread already queued its stop item, and forces
  // termination otherwise.
  const TThreadRole role = CurrentThreadRole();
  // A playback thread cannot wait for the playback to end (it is part of it); a stop asked for
  // while the main thread waits in the player does not wait either (the outer wait goes on).
  const bool wait =
      AWaitForStop && role != TThreadRole::kPlay && role != TThreadRole::kPlayback && !InMainWait();
  TMainWait waiting(*this);
  if (auto vs = State()) {
    Fstep = false;
    vs->PushEvent(kQuitEvent);
    if (wait) WaitForStop();
  }
  if (wait) {
    JoinPlayThread();
    const bool ended = !FPlayThread.Joinable();
    if (ended) QuitSDL();  // else the play thread quits SDL when it leaves
    // The host is told psStop before Stop returns, unless it is stopping from a handler.
    if (role != TThreadRole::kEvent && !FDelivering) EndEventThread(!ended);
  }
}

// Bounded: the play thread closes the playback without waiting long for a stalled reader, so
// it normally ends well within the second; should it not, the playback is closed from here when
// the event loop is idle, and otherwise left to end on its own.
void TCustomPlayer::WaitForStop() {
  // Polls in 50 ms slices for up to kStopWaitMs, serving the main-thread queue between slices so
  // handlers that need the main thread can finish. It returns as soon as the state is gone. After
  // the deadline it tries FDataLock for 50 ms. If the lock is held, the loop is inside a handler
  // and the method gives up. Otherwise ClosePlayback(false) closes the playback, and the loop then
  // finds no state, leaves and quits SDL itself.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStopWaitMs);
  while (std::chrono::steady_clock::now() < end) {
    if (FStopEvent.Wait(50)) return;
    ServiceMainThread(0);
    if (!State()) return;
  }
  std::unique_lock g(FDataLock, std::defer_lock);
  if (!TryLockFor(g, 50)) return;
  // The loop does not answer: close from here; the play thread leaves when it next looks.
  ClosePlayback(false);
}

void TCustomPlayer::JoinPlayThread() {
  // Skips when there is no thread or when called on the play thread itself, which cannot join
  // itself. The join is bounded.
  if (!FPlayThread.Joinable() || FPlayThread.IsCurrent()) return;
  FPlayThread.JoinFor(kStopWaitMs);  // else joined by the next Open or the destructor
}

void TCustomPlayer::EndEventThread(bool terminate) {
  // With terminate, the flag is set and the ring's event is signalled to wake a waiting Pop.
  // Without it, the join relies on the thread leaving after psStop or pekQuit. The join itself has
  // no time limit.
  if (!FEventThread.Joinable() || FEventThread.IsCurrent()) return;
  if (terminate) {
    FEventThreadTerminated = true;
    FPlayEvent.Event().Set();
  }
  FEventThread.Join();
}

void TCustomPlayer::ClosePlayback(bool quit_sdl) {
  // Callers hold FDataLock. StreamClose runs before FVideoState is dropped, so State() still
  // returns the playback while it closes. ResetPlayState then restores the per-playback options.
  // With no playback, only SDL may be quit.
  if (auto vs = State()) {
    if (FHostBinding) FHostBinding->SetActive(false);
    FDecoder->SetFileHandle(nullptr);
    vs->StreamClose();
    {
      std::lock_guard g(FStateLock);
      FVideoState.reset();
    }
    ResetPlayState();
  }
  if (quit_sdl) QuitSDL();
}

// ---------------------------------------------------------------------------------------------
// Threads

void TCustomPlayer::PlayThreadExecute() {
  // psStop is queued before FStopEvent is set, so when WaitForStop returns, the event thread
  // already has its stop item and EndEventThread can join it without forcing.
  SetPlayState(psPlay);
  try {
    RunEventLoop();
  } catch (const std::exception& e) {
    media::TFFLogger::Post(this, media::llFatal, std::string(msg::kPlayThreadException) + e.what());
    std::lock_guard g(FDataLock);
    ClosePlayback(true);
  }
  SetPlayState(psStop);
  FStopEvent.Set();
}

void TCustomPlayer::RunEventLoop() {
  // The 100 ms timeout lets the loop notice a playback closed from elsewhere even when no events
  // arrive. FDataLock is held while each event is checked and handled. Events outside this
  // player's range belong to others. A serial mismatch means an event from an earlier playback:
  // serial 4 is dropped when the playback's serial is 5.
  const uint32_t base = PlaybackEventBase();
  for (;;) {
    SDL_Event ev{};
    const bool got = sdl::SDL_WaitEventTimeout(&ev, 100) == 1;
    std::unique_lock g(FDataLock);
    auto vs = State();
    if (!vs) break;
    if (!got) continue;
    if (ev.type == SDL_QUIT) {
      ClosePlayback(true);
      return;
    }
    if (ev.type < base || ev.type >= base + kEventCount) continue;
    if (static_cast<uint32_t>(ev.user.code) != vs->serial) continue;
    const int kind = static_cast<int>(ev.type - base);
    const int d1 = static_cast<int>(reinterpret_cast<intptr_t>(ev.user.data1));
    const int d2 = static_cast<int>(reinterpret_cast<intptr_t>(ev.user.data2));
    if (!HandleEvent(*vs, kind, d1, d2)) return;
  }
  // Reached only by the break, when the playback was closed elsewhere. The return paths have
  // already quit SDL through ClosePlayback(true).
  QuitSDL();
}

bool TCustomPlayer::HandleEvent(TVideoState& vs, int kind, int data1, int data2) {
  // Runs on the play thread under FDataLock. Only kQuitEvent ends the loop. kPicturesEndEvent
  // reports the final position from here.
  switch (kind) {
    case kQuitEvent:
      ClosePlayback(true);
      return false;
    case kResizeEvent:
      vs.Resize(data1, data2);
      break;
    case kExposeEvent:
      vs.RefreshVideo(false);
      break;
    case kAllocEvent:
      vs.AllocatePicture();
      break;
    case kRefreshEvent:
      vs.RefreshVideo(true);
      vs.refresh = 0;
      break;
    case kReopenEvent:
      vs.OpenSurface(true);
      vs.DisplayCurrent();
      break;
    case kSwitchEvent:
      vs.DoSwitchStream();
      break;
    case kPicturesEndEvent:
      UpdatePosition();
      break;
    default:
      break;
  }
  return true;
}

void TCustomPlayer::EventThreadExecute() {
  // Each delivery sets FDelivering around the handler so a Stop made from the handler does not
  // join this thread. If the handler throws, the flag is cleared again and the message is logged.
  // Handlers are copied under FHandlerLock and called without it.
  auto deliver = [this](const std::function<void()>& fn) {
    const std::function<void()> run = [&] {
      FDelivering = true;
      fn();
      FDelivering = false;
    };
    try {
      if (FTriggerEventInMainThread)
        runtime::CallInMainThread(run);
      else
        run();
    } catch (const std::exception& e) {
      FDelivering = false;
      media::TFFLogger::Post(this, media::llError, e.what());
    }
  };
  // The loop leaves after delivering psStop, on pekQuit or when terminated. Any other item kind
  // makes it wait in 100 ms slices until the ring is signalled or the thread is terminated.
  while (!FEventThreadTerminated) {
    const TPlayEventItem item = FPlayEvent.Pop();
    if (item.Kind == pekPosition) {
      TPositionEvent h;
      {
        std::lock_guard g(FHandlerLock);
        h = FOnPosition;
      }
      const int64_t pts = item.Value;
      if (h) deliver([&] { h(this, pts); });
    } else if (item.Kind == pekState) {
      const auto s = static_cast<TPlayState>(item.Value);
      TPlayStateEvent h;
      {
        std::lock_guard g(FHandlerLock);
        h = FOnPlayState;
      }
      if (h) deliver([&] { h(this, s); });
      if (s == psStop) break;
    } else if (item.Kind == pekQuit) {
      break;
    } else {
      while (!FEventThreadTerminated && !FPlayEvent.Event().Wait(100)) {
      }
    }
  }
}

void TCustomPlayer::SetPlayState(TPlayState s) {
  // State items are queued only when a state handler is set. Without one, psStop still queues
  // pekQuit so the event thread can end, and every other state is dropped.
  FState = s;
  bool assigned;
  {
    std::lock_guard g(FHandlerLock);
    assigned = static_cast<bool>(FOnPlayState);
  }
  if (assigned)
    PostPlayEvent(pekState, s);
  else if (s == psStop)
    PostPlayEvent(pekQuit, 0);
}

void TCustomPlayer::PostPlayEvent(int32_t kind, int64_t value) {
  FPlayEvent.Post({kind, value});
}

// ---------------------------------------------------------------------------------------------
// Control

void TCustomPlayer::Pause() {
  // Pause and Resume do nothing while nothing plays or when already in the asked state. Each
  // clears the single-step flag.
  auto vs = State();
  if (!vs || vs->paused) return;
  vs->TogglePausePlayback();
  Fstep = false;
  SetPlayState(psPause);
}

void TCustomPlayer::Resume() {
  auto vs = State();
  if (!vs || !vs->paused) return;
  vs->TogglePausePlayback();
  Fstep = false;
  SetPlayState(psResume);
}

void TCustomPlayer::TogglePause() {
  auto vs = State();
  if (!vs) return;
  vs->TogglePausePlayback();
  Fstep = false;
  // The reported state follows the paused flag after toggling.
  SetPlayState(vs->paused ? psPause : psResume);
}

void TCustomPlayer::StepToNextFrame() {
  // Unpauses if needed. psStep is posted only on the first step, until Pause, Resume or Stop
  // clears Fstep.
  auto vs = State();
  if (!vs) return;
  if (vs->paused) vs->TogglePausePlayback();
  if (!Fstep) {
    Fstep = true;
    SetPlayState(psStep);
  }
}

void TCustomPlayer::ToggleAudioDisplay() {
  auto vs = State();
  if (!vs) return;
  // Cycles show_audio through 0, 1 and 2.
  vs->show_audio = (vs->show_audio + 1) % 3;
  vs->FillDisplayBlack();
}

void TCustomPlayer::Seek(int64_t APTS, TSeekFlags ASeekFlags, bool AWaitForSeekEnd) {
  // Ignored without a message while the main thread waits in the player. With sfByte, the value is
  // a byte target and the increment is 0. Otherwise the target is clamped to the duration and
  // shifted by the start time: duration 60,000,000, start 1,000,000 and APTS 90,000,000 give
  // 61,000,000. An APTS of 0 or less passes increment 1.
  if (InMainWait()) return;
  TMainWait waiting(*this);
  auto vs = State();
  if (!vs) return;
  if (ASeekFlags & sfByte) {
    vs->RequestSeek(static_cast<int>(ASeekFlags), AWaitForSeekEnd, 0, APTS);
    return;
  }
  int64_t target = APTS;
  if (vs->Duration > 0 && APTS > vs->Duration) target = vs->Duration;
  target += vs->StartTime;
  vs->RequestSeek(static_cast<int>(ASeekFlags), AWaitForSeekEnd, APTS <= 0 ? 1 : 0, target);
}

void TCustomPlayer::Seek(double ADelta, TSeekFlags ASeekFlags, bool AWaitForSeekEnd) {
  if (InMainWait()) return;
  TMainWait waiting(*this);
  auto vs = State();
  if (!vs) return;
  if (ASeekFlags & sfByte) {
    // A byte seek estimates bytes per second as BitRate / 8, or 180000 without a bit rate. BitRate
    // 800000 and a delta of 10 give 1,000,000 bytes past read_pos. A time seek adds the delta to
    // SeekBase in seconds: position 30 and delta -5 give a target of 25,000,000 µs and an
    // increment of -5,000,000.
    const double inc =
        vs->BitRate > 0 ? ADelta * static_cast<double>(vs->BitRate) / 8.0 : ADelta * 180000.0;
    const int64_t target = std::llround(static_cast<double>(vs->read_pos.load()) + inc);
    vs->RequestSeek(static_cast<int>(ASeekFlags), AWaitForSeekEnd, std::llround(inc), target);
    return;
  }
  const double pos = vs->SeekBase();
  vs->RequestSeek(static_cast<int>(ASeekFlags), AWaitForSeekEnd, std::llround(ADelta * 1000000.0),
                  std::llround((pos + ADelta) * 1000000.0));
}

runtime::TBitmap* TCustomPlayer::CurrentFrame() {
  int64_t pts;
  return CurrentFrame(pts);
}

runtime::TBitmap* TCustomPlayer::CurrentFrame(int64_t& APTS) {
  // Works under FRGBLock, creating the context and bitmap on first use. The bitmap is sized to the
  // picture and filled black, or left 0 x 0 without video. Sources are tried in order: the shown
  // frame of the current seek serial, the oldest queued picture of that serial, then any shown
  // frame. Each is cloned under its own mutex, so conversion runs outside them. A pts of 12.5 s
  // with start time 0 gives APTS 12,500,000. A failed conversion leaves 0 x 0.
  std::lock_guard g(FRGBLock);
  const int bits = FVideoHookBitsPixel;
  if (!FRGBContext) FRGBContext = std::make_unique<decoder::TRGBConvertContext>(bits);
  if (!FCurrentBitmap) FCurrentBitmap = std::make_unique<runtime::TBitmap>();
  runtime::TBitmap& bmp = *FCurrentBitmap;
  auto vs = State();
  APTS = -1;
  if (bmp.PixelFormat() != runtime::PixelFormatForBits(bits))
    bmp.SetPixelFormat(runtime::PixelFormatForBits(bits));
  const bool video = vs && vs->video_stream >= 0 && vs->VideoWidth > 0;
  bmp.SetSize(video ? vs->VideoWidth : 0, video ? vs->VideoHeight : 0);
  if (!bmp.Empty()) {
    bmp.Canvas().Brush().color = runtime::clBlack;
    bmp.Canvas().Brush().style = runtime::TBrushStyle::bsSolid;
    bmp.Canvas().FillRect({0, 0, bmp.Width(), bmp.Height()});
  }
  if (!video) return &bmp;
  // The picture on screen; right after a seek, the first picture of the new position even
  // before the display has shown it.
  media::FramePtr frame;
  double pts = 0;
  const int serial = vs->seek_serial;
  {
    std::lock_guard sg(vs->shown_mutex);
    if (vs->shown.Valid && vs->shown.Frame && vs->shown.Serial == serial) {
      frame.reset(ff::av_frame_clone(vs->shown.Frame.get()));
      pts = vs->shown.PTS;
    }
  }
  if (!frame) {
    std::lock_guard pg(vs->pictq_mutex);
    for (int i = 0; i < vs->pictq_size && !frame; ++i) {
      // Scans from the read index with wraparound: were kPictureQueueSize 4, read index 3 with i =
      // 2 would give slot 1.
      TPictureSlot& s = vs->pictq[(vs->pictq_rindex + i) % kPictureQueueSize];
      if (s.Serial == serial && s.Overlay && s.Overlay->data[0]) {
        frame.reset(ff::av_frame_clone(s.Overlay.get()));
        pts = s.PTS;
      }
    }
  }
  if (!frame) {  // nothing of the new position yet: what is on screen
    std::lock_guard sg(vs->shown_mutex);
    if (vs->shown.Valid && vs->shown.Frame) {
      frame.reset(ff::av_frame_clone(vs->shown.Frame.get()));
      pts = vs->shown.PTS;
    }
  }
  if (!frame) return &bmp;
  APTS = std::llround(pts * 1000000.0) - vs->StartTime;
  if (FRGBContext->ConvertToRGB(frame.get()) && FRGBContext->Bitmap())
    bmp = *FRGBContext->Bitmap();
  else
    bmp.SetSize(0, 0);
  return &bmp;
}

// ---------------------------------------------------------------------------------------------
// Called by the playback

void TCustomPlayer::CheckPlayThread() {
#ifdef TRELVIX_CHECK_OWNERS
  // Only in builds with TRELVIX_CHECK_OWNERS; otherwise the method is empty.
  if (CurrentThreadRole() == TThreadRole::kPlay) return;
  std::fprintf(stderr, "position update off the play thread\n");
  std::abort();
#endif
}

// Play thread: after a picture was shown, each tick of a playback without pictures and when the
// decoder has given out its last picture.
void TCustomPlayer::UpdatePosition() {
  // Image sequences report nothing. Without a position, neither end detection nor the play-time
  // rule runs.
  CheckPlayThread();
  auto vs = State();
  if (!vs || vs->IsImage2) return;
  int64_t p;
  if (!ReportPosition(*vs, p)) return;
  DetectEnd(*vs);
  ApplyPlayTime(p);
}

bool TCustomPlayer::ReportPosition(TVideoState& vs, int64_t& APosition) {
  // Under FPositionLock, the video clock is preferred over the audio clock; both are converted
  // from seconds to µs and shifted by StartTime. Audio positions past AudioDuration, or at EOF
  // with the audio starved, jump to Duration.
  std::lock_guard g(FPositionLock);
  int64_t p;
  if (vs.video_stream >= 0) {
    p = std::llround(vs.VideoClock() * 1000000.0) - vs.StartTime;
  } else if (vs.audio_stream >= 0) {
    p = std::llround(vs.AudioClock() * 1000000.0) - vs.StartTime;
    const int64_t ad = vs.AudioDuration;
    if (ad > 0 && p >= ad && p < vs.Duration) p = vs.Duration;
    // Everything has been played: the time stamps of the last packets may fall a little short.
    if (vs.ReachEOF && vs.audio_starved && vs.Duration > 0 && p < vs.Duration) p = vs.Duration;
  } else {
    return false;
  }
  // A new seek serial resets the maximum; otherwise a lower position is raised to it.
  const int serial = vs.seek_serial;
  if (serial != FMaxPTSSerial || FMaxPTS == kNoTime || p > FMaxPTS) {
    FMaxPTS = p;
    FMaxPTSSerial = serial;
  } else {
    p = FMaxPTS;
  }
  FCurrentPTS = p;
  // At the end, the position is clamped to Duration, and FLastPTS is zeroed so the final value is
  // posted: duration 60,000,000 and p 60,003,000 post 60,000,000.
  if (vs.Duration > 0 && p >= vs.Duration) {
    p = vs.Duration;
    if (FLastPTS != vs.Duration) FLastPTS = 0;  // the final position is always posted
  }
  const int64_t last = FLastPTS;
  // Posts only when the position moved more than 10,000 µs: from 5,000,000, a p of 5,008,000 is
  // not posted but 5,012,000 is.
  if (last == kNoTime || std::llabs(last - p) > 10000) {
    FLastPTS = p;
    bool assigned;
    {
      std::lock_guard hg(FHandlerLock);
      assigned = static_cast<bool>(FOnPosition);
    }
    if (assigned) PostPlayEvent(pekPosition, p);
  }
  APosition = p;
  return true;
}

// The end: once per reaching it (a seek or a new picture starts over). It is reached when the
// last picture has been shown, or without video, when the last sound has been played.
void TCustomPlayer::DetectEnd(TVideoState& vs) {
  // Devices, an end already signalled, or a reader not yet at EOF give no end. Pictures still
  // queued, or audio not yet starved, mean output remains. Otherwise EventEOF is set and psEnd
  // posted once.
  if (vs.IsDevice || vs.EventEOF || !vs.ReachEOF) return;
  bool left = false;
  if (vs.video_stream >= 0) {
    std::lock_guard pg(vs.pictq_mutex);
    left = vs.pictq_size > 0;
  } else if (vs.audio_stream >= 0) {
    left = !vs.audio_starved;
  }
  if (!left) {
    vs.EventEOF = 1;
    SetPlayState(psEnd);
  }
}

// At the end of the play time: stop, or seek back to the start (one seek back at a time).
void TCustomPlayer::ApplyPlayTime(int64_t APosition) {
  // The limit is PlayTime plus start_time when set: start 10,000,000 and play time 5,000,000 act
  // at 15,000,000. rtStop stops without waiting, as the play thread cannot wait. rtLoop seeks back
  // to start_time, or to 0 with sfAny, unless a seek is already running.
  const int64_t play_time = FPlayTime;
  if (play_time == kNoTime) return;
  const int64_t start = Fstart_time;
  const int64_t limit = play_time + (start != kNoTime ? start : 0);
  if (APosition < limit) return;
  switch (FRepeatType.load()) {
    case rtStop:
      Stop(false);
      break;
    case rtLoop:
      if (!FSeeking) {
        if (start != kNoTime)
          Seek(start, 0, false);
        else
          Seek(static_cast<int64_t>(0), sfAny, false);
      }
      break;
    default:
      break;
  }
}

void TCustomPlayer::VideoHookDispatch(uint8_t* const src[4], const int src_linesize[4],
                                      AVFrame* dst, double pts, int64_t start_time, int width,
                                      int height) {
  // Runs only with VideoHook enabled and a handler set. The YUV420P planes are converted to RGB in
  // the hook context, made on first use at the current depth. The bitmap stays locked while the
  // handler runs. If the handler clears update or throws, nothing is written back. Otherwise the
  // RGB image is converted into dst's planes. FHookLock is held throughout.
  if (!FVideoHook) return;
  TVideoHookEvent handler;
  {
    std::lock_guard g(FHandlerLock);
    handler = FOnVideoHook;
  }
  if (!handler) return;
  std::lock_guard g(FHookLock);
  if (!FHookContext)
    FHookContext = std::make_unique<decoder::TRGBConvertContext>(FVideoHookBitsPixel);
  if (!FHookContext->ConvertToRGB(src, src_linesize, AV_PIX_FMT_YUV420P, false, height, width) ||
      !FHookContext->Bitmap()) {
    media::TFFLogger::Post(this, media::llError, msg::kToRGBFailed);
    return;
  }
  runtime::TBitmap* bmp = FHookContext->Bitmap();
  bool update = true;
  {
    runtime::TBitmapLock lock(*bmp);
    try {
      handler(this, bmp, std::llround(pts * 1000000.0) - start_time, update);
    } catch (const std::exception& e) {
      media::TFFLogger::Post(this, media::llError,
                             std::string(msg::kVideoHookException) + e.what());
      update = false;
    }
  }
  if (!update) return;
  FHookContext->BitmapToRGB();
  if (!FHookContext->ConvertFromRGB(dst->data, dst->linesize, AV_PIX_FMT_YUV420P, height, width))
    media::TFFLogger::Post(this, media::llError, msg::kFromRGBFailed);
}

void TCustomPlayer::AudioHookDispatch(uint8_t* buf, int size, double pts, int64_t start_time,
                                      int rate, int channels) {
  // Runs only with AudioHook enabled. The handler, copied under FHandlerLock, is called without
  // any lock, with the pts in µs relative to start_time.
  if (!FAudioHook) return;
  TAudioHookEvent handler;
  {
    std::lock_guard g(FHandlerLock);
    handler = FOnAudioHook;
  }
  if (handler) handler(this, std::llround(pts * 1000000.0) - start_time, buf, size, rate, channels);
}

}  // namespace trelvix::player
