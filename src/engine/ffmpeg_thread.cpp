// The conversion thread and the job's life: StartConvert, Stop, Pause, Resume, Abort, DoConvert
// and DoTerminate.
#include "engine/ffmpeg_thread.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "engine/ffmpeg_messages.h"
#include "engine/transcode_streams.h"
#include "media/ff_log.h"
#include "runtime/main_thread.h"

namespace trelvix::engine {
namespace {

// Nice values for the priorities; raising above normal is best effort.
int NiceValue(TThreadPriority p) {
  switch (p) {
    case tpIdle:
      return 19;
    case tpLowest:
      return 10;
    case tpLower:
      return 5;
    case tpNormal:
      return 0;
    case tpHigher:
      return -5;
    case tpHighest:
      return -10;
    case tpTimeCritical:
      return -15;
  }
  return 0;
}

}  // namespace

// --- TConvertThread ---

TConvertThread::~TConvertThread() {
  Join();
}

void TConvertThread::Start() {
  if (FThread.joinable()) return;
  FThread = std::thread([this] { Execute(); });
}

void TConvertThread::Join() {
  if (FThread.joinable() && !IsCurrentThread()) FThread.join();
}

void TConvertThread::Execute() {
  FId = std::this_thread::get_id();
  if (FPriority != tpNormal) {
    // Errors (no permission to raise the priority) are ignored.
    (void)setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), NiceValue(FPriority));
  }
  try {
    FOwner->DoConvert();
  } catch (...) {
    // DoConvert captures every failure itself; nothing may escape the thread.
  }
  FOwner->FStopEvent.Set();
}

void TCustomFFmpeg::TConvertThreadDeleter::operator()(TConvertThread* t) const {
  delete t;
}

// --- Control ---

TConvertThread* TCustomFFmpeg::Thread() const {
  std::lock_guard g(FConvertState.lock);
  return FConvertState.converting ? FConvertThread.get() : nullptr;
}

TConvertThread* TCustomFFmpeg::StartConvert(bool use_thread, TThreadPriority priority) {
  if (FConvertState.converting) return nullptr;
  // Terminated until ResetState: a job runs once.
  if (FConvertState.terminated) return nullptr;
  const char* missing = Fnb_output_files == 0  ? msg::kNeedOutputFile
                        : Fnb_input_files == 0 ? msg::kNeedInputFile
                                               : nullptr;
  if (missing) {
    FreeResources();
    media::TFFLogger::Post(this, media::llQuiet, missing);
    FFatalException = true;
    FFatalMessage = missing;
    DoTerminate();
    return nullptr;
  }
  FBroken = false;
  FFinished = false;
  if (!use_thread) {
    {
      std::lock_guard g(FConvertState.lock);
      FConvertState.paused = false;  // no other thread could resume it
      FConvertState.converting = true;
    }
    DoConvert();
    return nullptr;
  }
  // An earlier worker of this object (a job reset and started again) is finished by now; it is
  // joined outside the lock.
  std::unique_ptr<TConvertThread, TConvertThreadDeleter> earlier;
  TConvertThread* t = nullptr;
  {
    std::lock_guard g(FConvertState.lock);
    earlier = std::move(FConvertThread);
  }
  earlier.reset();
  FPriority = priority;
  FStopEvent.Reset();
  {
    // A pause asked for before the start (the owner pauses every task while one hands over to
    // the next) holds: the worker waits at its first gate.
    std::lock_guard g(FConvertState.lock);
    FConvertThread.reset(new TConvertThread(this, priority));
    t = FConvertThread.get();
    FConvertState.converting = true;
  }
  // Started at once: owners that only keep the job (the encoder's task list) need not start it.
  t->Start();
  return t;
}

void TCustomFFmpeg::PauseGate() {
  std::unique_lock g(FConvertState.lock);
  FConvertState.cv.wait(g, [this] { return !FConvertState.paused || FBroken; });
}

void TCustomFFmpeg::Pause() {
  // A job that has not started yet keeps the pause for its start; a finished one has nothing to
  // pause.
  std::lock_guard g(FConvertState.lock);
  if (FConvertState.terminated) return;
  if (FConvertState.converting && !FConvertThread) return;  // converting on the caller's thread
  FConvertState.paused = true;
}

void TCustomFFmpeg::Resume() {
  TConvertThread* t = nullptr;
  {
    std::lock_guard g(FConvertState.lock);
    FConvertState.paused = false;
    t = FConvertState.converting ? FConvertThread.get() : nullptr;
  }
  FConvertState.cv.notify_all();
  // The worker is created suspended: resuming it the first time starts it.
  if (t && !t->Started()) t->Start();
}

void TCustomFFmpeg::Stop(bool wait_for_stop) {
  TConvertThread* t = nullptr;  // a worker of a running job only: one that ended is not restarted
  TConvertThread* worker = nullptr;
  {
    std::lock_guard g(FConvertState.lock);
    FBroken = true;
    FConvertState.paused = false;
    t = FConvertState.converting ? FConvertThread.get() : nullptr;
    worker = FConvertThread.get();
  }
  FConvertState.cv.notify_all();
  if (t && !t->Started()) t->Start();  // a never-started worker ends at once and reports
  // The worker object lives until the next start of this job or its destruction, neither of
  // which can happen while its owner waits here.
  if (wait_for_stop && worker && !worker->IsCurrentThread()) {
    const bool main = runtime::IsMainThread();
    while (!FStopEvent.Wait(20)) {
      if (main) runtime::CheckSynchronize();
    }
    worker->Join();
  }
  if (wait_for_stop && FTerminateThread.joinable() &&
      FTerminateThread.get_id() != std::this_thread::get_id())
    FTerminateThread.join();
}

void TCustomFFmpeg::Abort(bool wait) {
  if (FConvertState.converting) {
    Stop(wait);
    return;
  }
  if (FConvertState.terminated || FTerminateThread.joinable()) {
    if (wait && FTerminateThread.joinable() &&
        FTerminateThread.get_id() != std::this_thread::get_id())
      FTerminateThread.join();
    return;
  }
  FTermEvent.Reset();
  FTerminateThread = std::thread([this] {
    try {
      DoTerminate();
    } catch (const std::exception& e) {
      FFatalException = true;
      FFatalMessage = e.what();
      media::TFFLogger::Post(this, media::llQuiet, FFatalMessage);
    }
    FTermEvent.Set();
  });
  if (wait) {
    const bool main = runtime::IsMainThread();
    while (!FTermEvent.Wait(20))
      if (main) runtime::CheckSynchronize();
  }
}

void TCustomFFmpeg::DoTerminate() {
  FConvertState.terminated = true;
  FConvertState.converting = false;
  if (FOnTerminate) FOnTerminate(this);
}

void TCustomFFmpeg::DoConvert() {
  FFinished = false;
  FReadError = false;
  FEndWarning.clear();
  const auto capture = [this](const std::exception& e) {
    media::TFFLogger::Post(this, media::llQuiet, e.what());
    FFatalException = true;
    FFatalMessage = e.what();
  };
  try {
    Transcode();
  } catch (const std::exception& e) {
    capture(e);
  }
  try {
    FreeResources();
  } catch (const std::exception& e) {
    capture(e);
  }
  try {
    DoTerminate();
  } catch (const std::exception& e) {
    capture(e);
  }
}

}  // namespace trelvix::engine
