/*
 * Manages a queue of conversion tasks. TCustomEncoder builds each TFFmpeg task by opening its
 * inputs and outputs, and keeps the tasks in a TFFmpegList that guards every access with one lock.
 * At add time each task gets callbacks for progress, preview bitmaps and termination, and each
 * output gets hooks from HooksFor. The handlers fill reused info records under one lock per event
 * family and pass them to the user's events, either directly or through the main thread.
 * HandleTerminate counts finished tasks, starts the next one in thread mode and raises a final
 * event with TaskIndex -1 once every task is complete. Handler setters take their locks while
 * serving the main-thread queue, and configuration calls throw while FWorking is set.
 */
#include "encoder/ff_encode.h"

#include <chrono>
#include <thread>

#include "media/ff_load.h"
#include "runtime/bitmap.h"
#include "runtime/format.h"
#include "runtime/main_thread.h"

namespace trelvix::encoder {
namespace {

constexpr char kEncoderVersion[] = "3.5";
constexpr char kCannotWhileWorking[] = "Cannot %s while working.";
constexpr char kCannotClearTasks[] = "Cannot ClearTasks while working.";
constexpr char kMaxInputFiles[] = "max input files %d reached";
constexpr char kMaxOutputFiles[] = "max output files %d reached";
constexpr char kNoSuchTask[] = "task index %d out of range";

// Builds a name that can be passed where a file name is expected, from the stream's address in
// decimal and the private data: address 4096 with "abc" gives "stream:4096:abc".
std::string StreamName(const void* stream, const std::string& private_data) {
  return runtime::Format("stream:%llu:%s",
                         static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(stream)),
                         private_data.c_str());
}

// Sets or clears one post-hook bit of a task, keeping the others.
void SetHookBit(TFFmpeg* t, engine::TPostHook bit, bool on) {
  engine::TPostHooks h = t->PostHooks();
  h = on ? (h | engine::PostHookBit(bit)) : (h & ~engine::PostHookBit(bit));
  t->SetPostHooks(h);
}

}  // namespace

// --- TFFmpeg ---

TFFmpeg::~TFFmpeg() {
  // The conversion ends before the callbacks it may still be calling are cleared.
  Stop(true);
  SetOnAudioHook(nullptr);
  SetOnInputVideoHook(nullptr);
  SetOnOutputVideoHook(nullptr);
  SetOnPreviewBitmap(nullptr);
  SetOnProgress(nullptr);
  SetOnTerminate(nullptr);
  for (auto& d : FDecoders) d.reset();
  for (auto& o : FInputOptions) o.reset();
  for (auto& o : FOutputOptions) o.reset();
}

// Creates the decoder for an input slot on first use, and later calls return the same object. i is
// used as an array index without a range check.
decoder::TFFDecoder* TFFmpeg::GetDecoder(int i) {
  if (!FDecoders[i]) FDecoders[i] = std::make_unique<decoder::TFFDecoder>();
  return FDecoders[i].get();
}

// The task keeps its own copy of *o, so the caller's object may go away afterwards. Passing null
// empties the slot.
void TFFmpeg::SetInputOptions(int i, const TInputOptions* o) {
  FInputOptions[i] = o ? std::make_unique<TInputOptions>(*o) : nullptr;
}

void TFFmpeg::SetOutputOptions(int i, const TOutputOptions* o) {
  FOutputOptions[i] = o ? std::make_unique<TOutputOptions>(*o) : nullptr;
}

// --- TFFmpegList ---

int TFFmpegList::Add(std::unique_ptr<TFFmpeg> task) {
  // The returned index is the task index used by every other call, until Exchange, Delete or Clear
  // reorders or shifts the list.
  std::lock_guard g(FLock);
  FList.push_back(std::move(task));
  return static_cast<int>(FList.size()) - 1;
}

void TFFmpegList::Clear() {
  // The tasks are moved out under the lock, so other threads see an empty list at once while the
  // slow destruction runs without the lock.
  std::vector<std::unique_ptr<TFFmpeg>> old;
  {
    std::lock_guard g(FLock);
    old.swap(FList);
  }
  old.clear();  // each task waits for its own conversion; outside the lock
}

void TFFmpegList::Delete(int index) {
  // Declared outside the locked block so that the task's destructor, which stops and waits for its
  // conversion, runs after the lock is released. An index out of range is ignored, and later tasks
  // move down by one.
  std::unique_ptr<TFFmpeg> old;
  {
    std::lock_guard g(FLock);
    if (index < 0 || index >= static_cast<int>(FList.size())) return;
    old = std::move(FList[index]);
    FList.erase(FList.begin() + index);
  }
}

void TFFmpegList::Exchange(int i, int j) {
  std::lock_guard g(FLock);
  const int n = static_cast<int>(FList.size());
  // Invalid indices are ignored without any error; i == j swaps a task with itself.
  if (i < 0 || j < 0 || i >= n || j >= n) return;
  std::swap(FList[i], FList[j]);
}

// Returns null for an index out of range. The pointer stays usable only while the task remains in
// the list.
TFFmpeg* TFFmpegList::Items(int index) const {
  std::lock_guard g(FLock);
  if (index < 0 || index >= static_cast<int>(FList.size())) return nullptr;
  return FList[index].get();
}

// A linear search by address. It gives -1 for a task that is no longer in the list, and the
// handlers pass that value on as TaskIndex.
int TFFmpegList::IndexOf(const runtime::TObject* task) const {
  std::lock_guard g(FLock);
  for (size_t i = 0; i < FList.size(); ++i)
    if (FList[i].get() == task) return static_cast<int>(i);
  return -1;
}

int TFFmpegList::Count() const {
  std::lock_guard g(FLock);
  return static_cast<int>(FList.size());
}

// Copies the pointers under the lock, so Pause, Resume and Abort can call the tasks without
// holding it; Abort(true) may block for a long time.
std::vector<TFFmpeg*> TFFmpegList::Snapshot() const {
  std::lock_guard g(FLock);
  std::vector<TFFmpeg*> v;
  for (const auto& t : FList) v.push_back(t.get());
  return v;
}

void TFFmpegList::Pause() {
  for (TFFmpeg* t : Snapshot()) t->Pause();
}
void TFFmpegList::Resume() {
  for (TFFmpeg* t : Snapshot()) t->Resume();
}
void TFFmpegList::Abort(bool wait) {
  for (TFFmpeg* t : Snapshot()) t->Abort(wait);
}

// Applies to the tasks already in the list; AddTask applies the component's current switch to each
// new task.
void TFFmpegList::SetPreviewHook(bool on) {
  for (TFFmpeg* t : Snapshot()) SetHookBit(t, engine::phPreview, on);
}
void TFFmpegList::SetBitmapHook(bool on) {
  for (TFFmpeg* t : Snapshot()) SetHookBit(t, engine::phBitmap, on);
}

// --- TCustomEncoder ---

TCustomEncoder::TCustomEncoder()
    : TFFBaseComponent(kEncoderVersion), FDecoder(std::make_unique<decoder::TFFDecoder>()) {}

TCustomEncoder::~TCustomEncoder() {
  // Detach every handler under its family's lock: an event still inside a handler finishes first
  // (the main-thread queue is served meanwhile, so a handed-over event cannot block this).
  SetOnAudioHook(nullptr);
  SetOnVideoInputHook(nullptr);
  SetOnVideoOutputHook(nullptr);
  SetOnPreviewBitmap(nullptr);
  SetOnProgress(nullptr);
  SetOnTerminate(nullptr);
  FFFmpegList.Clear();  // each task stops and waits for its own conversion
  // Terminate threads are detached and use this object, so waiting here keeps any of them from
  // outliving it.
  WaitForTerminateThreads();
  FDecoder.reset();
}

namespace {

// Takes a lock that a conversion thread may hold while it waits for the main thread.
template <class Mutex>
std::unique_lock<Mutex> LockServingMainThread(Mutex& m) {
  // Spins on try_lock. Each failed round serves the main-thread queue, so a conversion thread that
  // holds this lock while its event waits for the main thread can finish and release it.
  std::unique_lock<Mutex> g(m, std::try_to_lock);
  while (!g.owns_lock()) {
    runtime::CheckSynchronize(1);
    g.try_lock();
  }
  return g;
}

}  // namespace

void TCustomEncoder::CheckWorking(const char* AOperation) const {
  // The operation name goes into the message: "AddTask" gives "Cannot AddTask while working.".
  if (FWorking) throw EEncoderError(runtime::Format(kCannotWhileWorking, AOperation));
}

// Each call makes a fresh hook set for one output. Every hook routes to this encoder's handlers,
// which read the user's handler under the family lock at each call, so a handler assigned after
// the output was opened is still used.
TOutputHooks TCustomEncoder::HooksFor() {
  TOutputHooks h;
  h.audio = [this](runtime::TObject* s, int64_t pts, uint8_t* sample, int size, int rate,
                   int channels,
                   int fmt) { HandleAudioHook(s, pts, sample, size, rate, channels, fmt); };
  h.input_video = [this](runtime::TObject* s, runtime::TBitmap* b, int n, int64_t pts, bool& u,
                         bool& stop) { HandleInputVideoHook(s, b, n, pts, u, stop); };
  h.input_video_query = [this](runtime::TObject* s, int w, int ht, int n, int64_t pts, bool& stop) {
    return HandleInputVideoHookQuery(s, w, ht, n, pts, stop);
  };
  h.output_video = [this](runtime::TObject* s, runtime::TBitmap* b, int n, int64_t pts, bool& u,
                          bool& stop) { HandleOutputVideoHook(s, b, n, pts, u, stop); };
  return h;
}

int TCustomEncoder::AddTask(const std::string& AFileName, TInputOptions* AOptions) {
  // CheckWorking throws before the try block, so that exception reaches the caller instead of
  // becoming -1.
  CheckWorking("AddTask");
  try {
    auto task = std::make_unique<TFFmpeg>(this);
    // The new task starts from its defaults before the component's settings are applied to it.
    task->ResetState();
    task->SetVerbose(FVerbose);
    SetHookBit(task.get(), engine::phPreview, FPreview);
    SetHookBit(task.get(), engine::phBitmap, FPreviewBitmap);
    task->SetOnPreviewBitmap([this](runtime::TObject* s, runtime::TBitmap* b, int n, int64_t pts) {
      HandlePreviewBitmap(s, b, n, pts);
    });
    // The first free input slot, which is 0 for a freshly reset task.
    const int slot = task->nb_input_files();
    if (AOptions) {
      // This writes into the caller's options object; the task then stores its own copy.
      if (AOptions->FileName.empty()) AOptions->FileName = AFileName;
      task->SetInputOptions(slot, AOptions);
    }
    // Without options the input is opened with null options and the slot stays empty; AddInputFile
    // instead always stores options.
    if (!OpenInputWithOptions(*task, AFileName, AOptions ? task->InputOptions(slot) : nullptr)) {
      // On failure the unique_ptr destroys the task at return, so no index is used up.
      FLastErrMsg = task->LastErrMsg();
      return -1;
    }
    // The slot's decoder works on the same opened format context as the conversion.
    task->GetDecoder(slot)->SetFileHandle(task->InputFormatContext(slot));
    // The progress and terminate callbacks are attached only after the open has succeeded.
    task->SetOnProgress([this](runtime::TObject* s, int fi, int fn, int fps, float q, float br,
                               int64_t size, int64_t dur, int64_t total) {
      HandleProgress(s, fi, fn, fps, q, br, size, dur, total);
    });
    task->SetOnTerminate([this](runtime::TObject* s) { HandleTerminate(s); });
    return FFFmpegList.Add(std::move(task));
  } catch (const std::exception& e) {
    FLastErrMsg = e.what();
    return -1;
  }
}

int TCustomEncoder::AddTask(const std::string& AFileName, const std::string& AExtOptions) {
  // A local is enough here, because AddTask stores a copy of the options in the task.
  TInputOptions o = InputOptionsFromText(AExtOptions);
  return AddTask(AFileName, &o);
}

int TCustomEncoder::AddTask(const void* AStream, const std::string& APrivateData,
                            TInputOptions* AOptions) {
  return AddTask(StreamName(AStream, APrivateData), AOptions);
}

// Sets FLastErrMsg and returns null when the index is out of range or when that kind of file has
// reached MaxFiles(). The test is equality, so a task with MaxFiles() inputs already open is
// refused.
TFFmpeg* TCustomEncoder::TaskWithRoom(int ATaskIndex, bool output) {
  TFFmpeg* task = FFFmpegList.Items(ATaskIndex);
  if (!task) {
    FLastErrMsg = runtime::Format(kNoSuchTask, ATaskIndex);
    return nullptr;
  }
  const int files = output ? task->nb_output_files() : task->nb_input_files();
  if (files == task->MaxFiles()) {
    FLastErrMsg = runtime::Format(output ? kMaxOutputFiles : kMaxInputFiles, task->MaxFiles());
    return nullptr;
  }
  return task;
}

bool TCustomEncoder::AddInputFile(int ATaskIndex, const std::string& AFileName,
                                  TInputOptions* AOptions) {
  CheckWorking("AddInputFile");
  TFFmpeg* task = TaskWithRoom(ATaskIndex, false);
  if (!task) return false;
  const int slot = task->nb_input_files();
  try {
    if (AOptions && AOptions->FileName.empty()) AOptions->FileName = AFileName;
    // Used when the caller passes no options, so every added input has a stored options slot.
    const TInputOptions defaults;
    task->SetInputOptions(slot, AOptions ? AOptions : &defaults);
    if (!OpenInputWithOptions(*task, AFileName, task->InputOptions(slot))) {
      // A failed open leaves no stored options behind for that slot.
      task->SetInputOptions(slot, nullptr);
      FLastErrMsg = task->LastErrMsg();
      return false;
    }
    task->GetDecoder(slot)->SetFileHandle(task->InputFormatContext(slot));
    return true;
  } catch (const std::exception& e) {
    task->SetInputOptions(slot, nullptr);
    FLastErrMsg = e.what();
    return false;
  }
}

bool TCustomEncoder::AddInputFile(int ATaskIndex, const std::string& AFileName,
                                  const std::string& AExtOptions) {
  TInputOptions o = InputOptionsFromText(AExtOptions);
  return AddInputFile(ATaskIndex, AFileName, &o);
}

bool TCustomEncoder::SetOutputFile(int ATaskIndex, const std::string& AFileName,
                                   TOutputOptions* AOptions) {
  CheckWorking("SetOutputFile");
  TFFmpeg* task = TaskWithRoom(ATaskIndex, true);
  if (!task) return false;
  const int slot = task->nb_output_files();
  try {
    if (AOptions && AOptions->FileName.empty()) AOptions->FileName = AFileName;
    task->SetOutputOptions(slot, AOptions);
    // r below zero means failure; the output gets its own hook set from HooksFor.
    const int r = OpenOutputWithOptions(*task, AFileName, task->OutputOptions(slot), HooksFor());
    if (r < 0) {
      task->SetOutputOptions(slot, nullptr);
      FLastErrMsg = task->LastErrMsg();
      return false;
    }
    return true;
  } catch (const std::exception& e) {
    task->SetOutputOptions(slot, nullptr);
    FLastErrMsg = e.what();
    return false;
  }
}

bool TCustomEncoder::SetOutputFile(int ATaskIndex, const std::string& AFileName,
                                   const std::string& AExtOptions) {
  TOutputOptions o = OutputOptionsFromText(AExtOptions);
  return SetOutputFile(ATaskIndex, AFileName, &o);
}

bool TCustomEncoder::SetOutputStream(int ATaskIndex, const void* AStream,
                                     const std::string& APrivateData, TOutputOptions* AOptions) {
  return SetOutputFile(ATaskIndex, StreamName(AStream, APrivateData), AOptions);
}

void TCustomEncoder::Exchange(int ATaskIndex1, int ATaskIndex2) {
  CheckWorking("Exchange");
  FFFmpegList.Exchange(ATaskIndex1, ATaskIndex2);
}

void TCustomEncoder::RemoveTask(int ATaskIndex) {
  CheckWorking("RemoveTask");
  // Tasks after the removed one move down by one index.
  FFFmpegList.Delete(ATaskIndex);
}

void TCustomEncoder::ClearTasks() {
  // Allowed while FWorking is still set once FTerminated shows the run has ended, so tasks can be
  // cleared right after the final event.
  if (FWorking && !FTerminated) throw EEncoderError(kCannotClearTasks);
  // Pending terminate events run to completion before the tasks and counters they report on are
  // reset.
  WaitForTerminateThreads();
  FFFmpegList.Clear();
  std::lock_guard g(FTerminateLock);
  FLastErrMsg.clear();
  FCompleteTasks = 0;
  FCurrentTask = -1;
  FPendingTasks = 0;
  FTerminated = false;
  FThreadMode = false;
  FWorking = false;
}

void TCustomEncoder::Start(int AThreadCount) {
  CheckWorking("StartTask");
  std::lock_guard g(FTerminateLock);
  FCompleteTasks = 0;
  FCurrentTask = 0;
  // FTerminateLock is taken again inside StartNextTask while it is held here and in
  // HandleTerminate, so the lock is entered recursively on the same thread.
  FPendingTasks = TasksCount();
  FTerminated = false;
  FThreadMode = AThreadCount > 0;
  FWorking = true;
  while (FPendingTasks > 0) {
    StartNextTask();
    // Example: with 5 tasks and AThreadCount 2, two tasks start here and 3 stay pending, and each
    // terminating task starts the next. Without a thread count, the loop starts every pending task
    // in turn.
    if (FThreadMode && --AThreadCount == 0) break;
  }
}

void TCustomEncoder::StartNextTask() {
  std::lock_guard g(FTerminateLock);
  if (FPendingTasks <= 0) return;
  --FPendingTasks;
  // FCurrentTask advances even when the index finds no task, so a missing task still uses up one
  // pending start.
  TFFmpeg* task = FFFmpegList.Items(FCurrentTask++);
  if (!task) return;
  // Example: a FProgressInterval of 500 gives a ReportInterval of 500000.
  task->ReportInterval = static_cast<int64_t>(FProgressInterval) * 1000;
  task->SetVerbose(FVerbose);  // the component's verbosity now, not when the task was added
  task->StartConvert(FThreadMode, FThreadPriority);
}

void TCustomEncoder::Pause() {
  FFFmpegList.Pause();
}
void TCustomEncoder::Resume() {
  FFFmpegList.Resume();
}

void TCustomEncoder::Stop(bool AWaitForStop) {
  {
    std::lock_guard g(FTerminateLock);
    // Pending is cleared first, so no task that terminates from the abort starts another one.
    FPendingTasks = 0;
  }
  // Abort goes to every task in the list, including tasks that have not been started.
  if (FWorking) FFFmpegList.Abort(AWaitForStop);
}

bool TCustomEncoder::LoadAVLib(const std::string& APath) {
  // The path must be set before Load. On failure the loader's message is kept in FLastErrMsg.
  media::FFLoader().SetLibraryPath(APath);
  if (media::FFLoader().Load(media::kEncoderLibraries)) return true;
  FLastErrMsg = media::FFLoader().LastErrMsg();
  return false;
}

bool TCustomEncoder::AVLibLoaded() const {
  return media::FFLoader().Loaded(media::kEncoderLibraries);
}
void TCustomEncoder::UnloadAVLib() {
  media::FFLoader().Unload(media::kEncoderLibraries);
}

void TCustomEncoder::SetPreview(bool v) {
  // Stored for tasks added later, and applied at once to the tasks already present.
  FPreview = v;
  FFFmpegList.SetPreviewHook(v);
}

void TCustomEncoder::SetPreviewBitmap(bool v) {
  FPreviewBitmap = v;
  FFFmpegList.SetBitmapHook(v);
}

void TCustomEncoder::SetOnAudioHook(TAudioHookEvent e) {
  // Assigning waits until any event of this family that is already inside a handler has returned.
  // The input hook, the input query and the output hook share FVideoHookLock.
  auto g = LockServingMainThread(FAudioHookLock);
  FOnAudioHook = std::move(e);
}
void TCustomEncoder::SetOnPreviewBitmap(TPreviewBitmapEvent e) {
  auto g = LockServingMainThread(FPreviewLock);
  FOnPreviewBitmap = std::move(e);
}
void TCustomEncoder::SetOnProgress(TProgressEvent e) {
  auto g = LockServingMainThread(FProgressLock);
  FOnProgress = std::move(e);
}
void TCustomEncoder::SetOnTerminate(TTerminateEvent e) {
  auto g = LockServingMainThread(FTerminateLock);
  FOnTerminate = std::move(e);
}
void TCustomEncoder::SetOnVideoInputHook(TVideoHookEvent e) {
  auto g = LockServingMainThread(FVideoHookLock);
  FOnInputVideoHook = std::move(e);
}
void TCustomEncoder::SetOnVideoInputHookQuery(TVideoHookQuery q) {
  auto g = LockServingMainThread(FVideoHookLock);
  FOnInputVideoHookQuery = std::move(q);
}
void TCustomEncoder::SetOnVideoOutputHook(TVideoHookEvent e) {
  auto g = LockServingMainThread(FVideoHookLock);
  FOnOutputVideoHook = std::move(e);
}

// The lambdas passed here capture locals by reference, which is valid only while CallInMainThread
// runs the call before it returns.
void TCustomEncoder::Raise(const std::function<void()>& call) {
  if (FTriggerEventInMainThread)
    runtime::CallInMainThread(call);
  else
    call();
}

void TCustomEncoder::HandleProgress(runtime::TObject* Sender, int AFileIndex, int AFrameNumber,
                                    int AFPS, float AQuality, float ABitRate, int64_t ACurrentSize,
                                    int64_t ACurrentDuration, int64_t ATotalDuration) {
  // FProgressInfo is one shared record that is refilled under the lock for every report, and the
  // handler gets a pointer to it.
  std::lock_guard g(FProgressLock);
  if (!FOnProgress) return;
  FProgressInfo.TaskIndex = FFFmpegList.IndexOf(Sender);
  FProgressInfo.FileIndex = AFileIndex;
  FProgressInfo.FrameNumber = AFrameNumber;
  FProgressInfo.FPS = AFPS;
  FProgressInfo.Quality = AQuality;
  FProgressInfo.BitRate = ABitRate;
  FProgressInfo.CurrentSize = ACurrentSize;
  FProgressInfo.CurrentDuration = ACurrentDuration;
  FProgressInfo.TotalDuration = ATotalDuration;
  Raise([&] { FOnProgress(this, &FProgressInfo); });
}

void TCustomEncoder::HandlePreviewBitmap(runtime::TObject* Sender, runtime::TBitmap* ABitmap,
                                         int AFrameNumber, int64_t APTS) {
  std::lock_guard g(FPreviewLock);
  if (!FOnPreviewBitmap) return;
  FPreviewInfo.TaskIndex = FFFmpegList.IndexOf(Sender);
  FPreviewInfo.Bitmap = ABitmap;
  FPreviewInfo.FrameNumber = AFrameNumber;
  FPreviewInfo.PTS = APTS;
  Raise([&] { FOnPreviewBitmap(this, FPreviewInfo); });
}

void TCustomEncoder::VideoHook(const TVideoHookEvent& handler, runtime::TObject* Sender,
                               runtime::TBitmap* ABitmap, int AFrameNumber, int64_t APTS,
                               bool& AUpdate, bool& AStopHook) {
  // handler refers to the member itself, so it is read only after the lock is taken and a
  // concurrent setter cannot change it between the check and the call. Video hooks do not go
  // through Raise and run on the conversion's own thread.
  std::lock_guard g(FVideoHookLock);
  if (!handler) return;
  FVideoHookInfo.TaskIndex = FFFmpegList.IndexOf(Sender);
  FVideoHookInfo.Bitmap = ABitmap;
  FVideoHookInfo.FrameNumber = AFrameNumber;
  FVideoHookInfo.PTS = APTS;
  FVideoHookInfo.Update = AUpdate;
  FVideoHookInfo.StopHook = AStopHook;
  {
    // The bitmap stays locked for the whole handler call. The Update and StopHook values are
    // copied in before the call and back out after it.
    runtime::TBitmapLock canvas(*ABitmap);  // released also when the handler raises
    handler(this, &FVideoHookInfo);
  }
  AUpdate = FVideoHookInfo.Update;
  AStopHook = FVideoHookInfo.StopHook;
}

void TCustomEncoder::HandleInputVideoHook(runtime::TObject* Sender, runtime::TBitmap* ABitmap,
                                          int AFrameNumber, int64_t APTS, bool& AUpdate,
                                          bool& AStopHook) {
  VideoHook(FOnInputVideoHook, Sender, ABitmap, AFrameNumber, APTS, AUpdate, AStopHook);
}

runtime::TDrawArea TCustomEncoder::HandleInputVideoHookQuery(runtime::TObject* Sender, int AWidth,
                                                             int AHeight, int AFrameNumber,
                                                             int64_t APTS, bool& AStopHook) {
  std::lock_guard g(FVideoHookLock);
  // Without a hook handler the area is empty, so the frame passes untouched and is not converted
  // for the hook.
  if (!FOnInputVideoHook) return {};
  // With a hook but no query, the whole frame is the area: 1920 x 1080 gives {0, 0, 1920, 1080}.
  if (!FOnInputVideoHookQuery) return runtime::TRect{0, 0, AWidth, AHeight};
  return FOnInputVideoHookQuery(this, FFFmpegList.IndexOf(Sender), AWidth, AHeight, AFrameNumber,
                                APTS, AStopHook);
}

void TCustomEncoder::HandleOutputVideoHook(runtime::TObject* Sender, runtime::TBitmap* ABitmap,
                                           int AFrameNumber, int64_t APTS, bool& AUpdate,
                                           bool& AStopHook) {
  VideoHook(FOnOutputVideoHook, Sender, ABitmap, AFrameNumber, APTS, AUpdate, AStopHook);
}

void TCustomEncoder::HandleAudioHook(runtime::TObject* Sender, int64_t APTS, uint8_t* ASample,
                                     int ASize, int ASampleRate, int AChannels, int ASampleFormat) {
  // Runs on the conversion thread. The sample buffer is handed over as it is, together with its
  // rate, channel count and format.
  std::lock_guard g(FAudioHookLock);
  if (!FOnAudioHook) return;
  FOnAudioHook(this, FFFmpegList.IndexOf(Sender), APTS, ASample, ASize, ASampleRate, AChannels,
               ASampleFormat);
}

void TCustomEncoder::HandleTerminate(runtime::TObject* Sender) {
  std::lock_guard g(FTerminateLock);
  std::exception_ptr failure;
  // The task's facts are gathered only when a handler is assigned; ReadError counts only together
  // with a fatal exception.
  if (FOnTerminate) {
    auto* task = static_cast<TFFmpeg*>(Sender);
    FTerminateInfo.TaskIndex = FFFmpegList.IndexOf(Sender);
    FTerminateInfo.Finished = task->Finished();
    FTerminateInfo.Exception = task->FatalException();
    FTerminateInfo.ExceptionMsg = task->FatalMessage();
    FTerminateInfo.ReadError = task->FatalException() && task->FatalReadError();
    FTerminateInfo.Warning = task->EndWarning();
    failure = DeliverTerminate(FTerminateInfo, false);
  }
  // The task counts as complete even when the handler raised, or the run would never end.
  ++FCompleteTasks;
  // Example in thread mode with 3 tasks and a thread count of 1: after Start one task is pending.
  // The first termination makes the complete count 1 and starts the next task, leaving 0 pending.
  // The third makes it 3, which reaches TasksCount() and finishes the run.
  if (FPendingTasks < 1) {
    if (FCompleteTasks >= TasksCount()) FinishAllTasks();
  } else if (FThreadMode) {
    StartNextTask();
  }
  // The handler's failure reaches the task, which records and logs it.
  if (failure) std::rethrow_exception(failure);
}

void TCustomEncoder::FinishAllTasks() {
  // Set even without a handler, so ClearTasks becomes allowed.
  FTerminated = true;
  if (!FOnTerminate) return;
  // The record is reset, so no field from the last task's event leaks into the final one.
  FTerminateInfo = TTerminateInfo();
  FTerminateInfo.TaskIndex = -1;
  FTerminateInfo.Finished = true;
  if (std::exception_ptr failure = DeliverTerminate(FTerminateInfo, true))
    std::rethrow_exception(failure);
}

std::exception_ptr TCustomEncoder::DeliverTerminate(const TTerminateInfo& info, bool after_all) {
  // In thread mode, or once the run is no longer working, the event goes to a detached thread and
  // nothing is returned. Otherwise the handler runs right here, and its exception is captured for
  // the caller to rethrow.
  if (FThreadMode || !FWorking) {
    StartTerminateThread(info, after_all);
    return nullptr;
  }
  try {
    FOnTerminate(this, info);
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

void TCustomEncoder::StartTerminateThread(const TTerminateInfo& info, bool after_all) {
  {
    std::lock_guard g(FThreadsLock);
    // Counted before the thread exists, so that WaitForTerminateThreads and a final event already
    // waiting both see it.
    ++FTerminateThreads;
  }
  // The thread keeps its own copy of the handler: it may run after the handler was detached.
  std::thread([this, info, after_all, handler = FOnTerminate] {
    if (after_all) {
      // The final event comes after every task's own termination event.
      std::unique_lock g(FThreadsLock);
      // A count of 1 means this thread is the only one left.
      FThreadsDone.wait(g, [&] { return FTerminateThreads == 1; });
    }
    try {
      if (handler) handler(this, info);
    } catch (...) {
      // A handler's failure must not end the process; the event has been delivered.
    }
    std::lock_guard g(FThreadsLock);
    // Notifies so that a waiting final event and WaitForTerminateThreads check the count again.
    --FTerminateThreads;
    FThreadsDone.notify_all();
  }).detach();
}

void TCustomEncoder::WaitForTerminateThreads() {
  std::unique_lock g(FThreadsLock);
  while (FTerminateThreads > 0) {
    // A handler may be handing work to the main thread; keep serving it.
    g.unlock();
    runtime::CheckSynchronize(10);
    g.lock();
    FThreadsDone.wait_for(g, std::chrono::milliseconds(1), [&] { return FTerminateThreads == 0; });
  }
}

}  // namespace trelvix::encoder
