#include "cli/batch_run.h"

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>

#include "cli/batch_outputs.h"
#include "cli/child_process.h"
#include "cli/cli_progress.h"
#include "cli/folder_watch.h"
#include "decoder/ff_decoder.h"
#include "media/ff_log.h"
#include "profile/conversion_queue.h"
#include "profile/input_scan.h"
#include "runtime/file_utils.h"
#include "subtitles/subtitle_loader.h"

namespace trelvix::cli {
namespace {

namespace fs = std::filesystem;
using profile::TEntryState;

std::atomic<bool> g_batch_stop{false};

void OnBatchSignal(int) {
  g_batch_stop = true;
}

// The exit status with which a single conversion reports that it was stopped.
constexpr int kChildStopped = 130;

// One running conversion.
struct TRunning {
  int id = 0;
  int number = 0;  // its place in the batch, from 1
  std::unique_ptr<TChildProcess> child;
  std::string pending;  // output not yet ended by a line break
  std::string reason;   // the last message line: why it failed
};

bool IsProgressLine(const std::string& line) {
  return line.starts_with("Progress: ");
}

// Takes the complete lines of the child's output: remembers the last message line and, when
// several conversions run, passes each on with the file's number in front (a terminal's
// rewritten progress line becomes its latest text).
void TakeLines(TRunning& r, bool prefixed) {
  size_t start = 0;
  for (size_t nl; (nl = r.pending.find('\n', start)) != std::string::npos; start = nl + 1) {
    std::string line = r.pending.substr(start, nl - start);
    if (const size_t cr = line.rfind('\r'); cr != std::string::npos) line.erase(0, cr + 1);
    if (const size_t esc = line.find("\033[K"); esc != std::string::npos) line.erase(esc, 3);
    if (!line.empty() && !IsProgressLine(line) && !line.starts_with("Subtitles: ")) r.reason = line;
    if (prefixed && !line.empty()) std::fprintf(stderr, "[%d] %s\n", r.number, line.c_str());
  }
  r.pending.erase(0, start);
}

class TBatch {
 public:
  TBatch(const std::vector<std::string>& per_file_args, const TBatchOptions& options)
      : FArgs(per_file_args), FOptions(options) {}

  int Run(const std::vector<std::string>& inputs);
  std::vector<std::string> Converted() const;  // the outputs converted whole

 private:
  void Queue(const std::vector<std::string>& inputs);
  bool IsVideo(const std::string& file);
  void StartNext();
  void Finished(TRunning& r, int status);
  void PrintSummary() const;
  bool StartWatch();
  void TakeWatched();

  const std::vector<std::string>& FArgs;
  const TBatchOptions& FOptions;
  decoder::TFFDecoder FProbe;
  profile::TConversionQueue FQueue;
  std::vector<std::string> FFolderErrors;
  std::vector<TRunning> FRunning;
  std::set<std::string> FInUse;
  std::unique_ptr<TOutputPlanner> FPlanner;
  TFolderWatch FWatch;
  int FTotal = 0;   // entries to go through
  int FNumber = 0;  // entries taken so far
  bool FRelayRaw = true;
};

// Whether a file found in a folder is taken: one that opens without a picture (sound only) is
// not; one that does not open is, so that its conversion reports why.
bool TBatch::IsVideo(const std::string& file) {
  if (!FProbe.LoadFile(file)) return true;
  const bool video = FProbe.FirstVideoStreamIndex() >= 0;
  FProbe.CloseFile();
  return video;
}

void TBatch::Queue(const std::vector<std::string>& inputs) {
  const profile::TQuality quality = profile::TQuality::Hi;  // the per-file options decide
  // A video and its subtitle file, named together, are one conversion.
  std::error_code ec;
  if (inputs.size() == 2 && subtitles::IsSubtitleFileName(QString::fromStdString(inputs[1])) &&
      !fs::is_directory(inputs[0], ec)) {
    FQueue.Add(inputs[0], inputs[1], quality);
    return;
  }
  for (const std::string& input : inputs) {
    std::error_code ec;
    if (fs::is_directory(input, ec)) {
      profile::TFolderScan scan = profile::ScanFolder(
          input, FOptions.recursive, [this](const std::string& f) { return IsVideo(f); });
      for (const profile::TScannedVideo& v : scan.Videos)
        FQueue.Add(v.File, {}, quality, v.RelativeDir);
      for (std::string& e : scan.Errors) FFolderErrors.push_back(std::move(e));
    } else if (profile::IsOwnOutputName(input)) {
      const int id = FQueue.Add(input, {}, quality);
      FQueue.Ended(id, TEntryState::esSkipped, "an output of this converter");
    } else {
      // A video named on its own is converted whatever it holds (sound only too).
      FQueue.Add(input, {}, quality);
    }
  }
}

bool TBatch::StartWatch() {
  std::string error;
  if (!FWatch.Start(FOptions.watch, FOptions.recursive, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
  }
  std::fprintf(stderr, "Watching %s; Ctrl+C ends\n", FOptions.watch.c_str());
  return true;
}

void TBatch::TakeWatched() {
  for (const std::string& file : FWatch.TakeComplete()) {
    if (!IsVideo(file)) continue;  // sound only
    std::error_code ec;
    const fs::path relative = fs::relative(fs::path(file).parent_path(), FOptions.watch, ec);
    const std::string dir = ec || relative == "." ? std::string() : relative.string();
    FQueue.Add(file, {}, profile::TQuality::Hi, dir);
    ++FTotal;
    std::fprintf(stderr, "New: %s\n", file.c_str());
  }
}

void TBatch::StartNext() {
  profile::TQueueEntry* e = FQueue.NextQueued();
  if (!e) return;
  const int number = ++FNumber;
  const TOutputPlan plan = FPlanner->Plan(*e, FInUse);
  if (plan.Kind != TOutputPlan::TKind::okConvert) {
    const bool skip = plan.Kind == TOutputPlan::TKind::okSkip;
    std::fprintf(stderr, "File %d of %d: %s: %s%s\n", number, FTotal, e->Video.c_str(),
                 skip ? "skipped, " : "", plan.Reason.c_str());
    e->Output = plan.Output;
    FQueue.Ended(e->Id, skip ? TEntryState::esSkipped : TEntryState::esFailed, plan.Reason);
    return;
  }
  std::fprintf(stderr, "File %d of %d: %s\n", number, FTotal, e->Video.c_str());
  std::fflush(stderr);
  std::vector<std::string> args{"trelvix-iphone-cli"};
  args.insert(args.end(), FArgs.begin(), FArgs.end());
  args.insert(args.end(), {"--output", plan.Output, "--", e->Video});
  if (!e->Subtitle.empty()) args.push_back(e->Subtitle);
  std::vector<std::string> env;
  if (FRelayRaw && ProgressOnTerminal()) env.push_back(std::string(kProgressTerminalEnv) + "=1");
  TRunning r;
  r.id = e->Id;
  r.number = number;
  r.child = std::make_unique<TChildProcess>();
  std::string error;
  if (!r.child->Start("/proc/self/exe", args, env, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    FQueue.Ended(e->Id, TEntryState::esFailed, error);
    return;
  }
  FQueue.Started(e->Id, plan.Output);
  FInUse.insert(plan.Output);
  FRunning.push_back(std::move(r));
}

void TBatch::Finished(TRunning& r, int status) {
  profile::TQueueEntry* e = FQueue.Find(r.id);
  if (!e) return;
  FInUse.erase(e->Output);
  std::error_code ec;
  const bool written = fs::exists(e->Output, ec);
  if (status == 0) {
    FQueue.Ended(r.id, TEntryState::esConverted);
    FPlanner->Written(e->Output, e->Video, true);
  } else if (status == kChildStopped) {
    FQueue.Ended(r.id, TEntryState::esStopped);
    if (written) FPlanner->Written(e->Output, e->Video, false);
  } else {
    std::string reason = r.reason;
    if (reason.empty())
      reason = status > 128 ? "ended by signal " + std::to_string(status - 128)
                            : "ended with status " + std::to_string(status);
    FQueue.Ended(r.id, TEntryState::esFailed, reason);
  }
}

std::vector<std::string> TBatch::Converted() const {
  std::vector<std::string> outputs;
  for (const profile::TQueueEntry& e : FQueue.Entries())
    if (e.State == TEntryState::esConverted) outputs.push_back(e.Output);
  return outputs;
}

void TBatch::PrintSummary() const {
  profile::TQueueCounts counts = FQueue.Counts();
  counts.Failed += static_cast<int>(FFolderErrors.size());
  std::printf("%s\n", profile::TConversionQueue::CountsText(counts).c_str());
  const struct {
    TEntryState state;
    const char* title;
  } groups[] = {{TEntryState::esConverted, "Converted"},
                {TEntryState::esSkipped, "Skipped"},
                {TEntryState::esFailed, "Failed"},
                {TEntryState::esStopped, "Stopped (the part converted so far is kept)"},
                {TEntryState::esQueued, "Not converted"}};
  for (const auto& g : groups) {
    bool titled = false;
    const auto title = [&] {
      if (!titled) std::printf("%s:\n", g.title);
      titled = true;
    };
    for (const profile::TQueueEntry& e : FQueue.Entries()) {
      if (e.State != g.state) continue;
      title();
      if (g.state == TEntryState::esConverted ||
          (g.state == TEntryState::esStopped && !e.Output.empty()))
        std::printf("  %s -> %s\n", e.Video.c_str(), e.Output.c_str());
      else if (!e.Reason.empty())
        std::printf("  %s: %s\n", e.Video.c_str(), e.Reason.c_str());
      else
        std::printf("  %s\n", e.Video.c_str());
    }
    if (g.state == TEntryState::esFailed)
      for (const std::string& error : FFolderErrors) {
        title();
        std::printf("  %s\n", error.c_str());
      }
  }
  std::fflush(stdout);
}

int TBatch::Run(const std::vector<std::string>& inputs) {
  // The probe's libraries report nothing here: a file that does not open is simply no video.
  media::TFFLogger logger;
  logger.SetTriggerEventInMainThread(false);
  logger.OptLogLevel("quiet");
  if (!FProbe.LoadAVLib(runtime::ProgramDir() + "LibAV")) {
    std::fprintf(stderr, "%s\n", FProbe.LastErrMsg().c_str());
    return kExitBatchFailed;
  }
  struct sigaction sa {};
  sa.sa_handler = OnBatchSignal;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);

  // Watching begins before the folder is scanned, so that nothing written meanwhile is missed;
  // the videos there at start are queued first and not taken again unless they change.
  std::vector<std::string> named = inputs;
  const bool watching = !FOptions.watch.empty();
  if (watching) {
    if (!StartWatch()) return kExitBatchFailed;
    named.push_back(FOptions.watch);
  }
  Queue(named);
  if (watching)
    for (const profile::TQueueEntry& e : FQueue.Entries()) FWatch.Known(e.Video);
  for (const std::string& error : FFolderErrors) std::fprintf(stderr, "%s\n", error.c_str());
  FTotal = FQueue.Counts().Queued;
  FRelayRaw = FOptions.jobs == 1;
  FPlanner = std::make_unique<TOutputPlanner>(FProbe, FOptions.output_dir, FOptions.skip_existing);

  bool interrupted = false;
  for (;;) {
    if (g_batch_stop && !interrupted) {
      // Ctrl+C on a terminal reaches the conversions too; a signal to this process alone is
      // passed on, so that each running conversion stops and finalises its output.
      interrupted = true;
      for (TRunning& r : FRunning) r.child->Signal(SIGINT);
    }
    while (!interrupted && static_cast<int>(FRunning.size()) < FOptions.jobs && FQueue.HasQueued())
      StartNext();
    if (FRunning.empty() && !watching) {
      if (interrupted || !FQueue.HasQueued()) break;
      continue;
    }
    if (FRunning.empty() && interrupted) break;
    std::vector<pollfd> fds;
    for (const TRunning& r : FRunning) fds.push_back({r.child->OutputFd(), POLLIN, 0});
    if (watching) fds.push_back({FWatch.Fd(), POLLIN, 0});
    const int ready = ::poll(fds.data(), fds.size(), 200);
    if (watching) {
      if (ready > 0 && fds.back().revents != 0) FWatch.ReadEvents();
      if (!interrupted) TakeWatched();
    }
    if (ready <= 0) continue;
    for (size_t i = 0; i < FRunning.size(); ++i) {
      if (fds[i].revents == 0) continue;
      TRunning& r = FRunning[i];
      const std::string data = r.child->Read();
      if (FRelayRaw && !data.empty()) {
        std::fwrite(data.data(), 1, data.size(), stderr);
        std::fflush(stderr);
      }
      r.pending += data;
      if (data.empty()) r.pending += '\n';  // the end closes the last line
      TakeLines(r, !FRelayRaw);
      if (data.empty()) Finished(r, r.child->Wait());
    }
    std::erase_if(FRunning, [](const TRunning& r) { return !r.child->Running(); });
  }
  PrintSummary();
  if (interrupted) return kExitInterrupted;
  const profile::TQueueCounts counts = FQueue.Counts();
  return counts.Failed > 0 || !FFolderErrors.empty() ? kExitBatchFailed : 0;
}

}  // namespace

int RunBatch(const std::vector<std::string>& per_file_args, const std::vector<std::string>& inputs,
             const TBatchOptions& options, std::vector<std::string>* converted) {
  TBatch batch(per_file_args, options);
  const int status = batch.Run(inputs);
  if (converted) *converted = batch.Converted();
  return status;
}

}  // namespace trelvix::cli
