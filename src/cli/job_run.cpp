/*
 * Runs a single conversion task on the encoder and waits for it on the calling thread. RunJob adds
 * the input, an optional subtitle input and the output as one task, and gives the first failure as
 * setup_error after removing the task. It then installs progress and termination handlers, starts
 * the encoder and serves the main-thread queue until the termination of the whole run arrives. The
 * task's own termination fills the outcome, which then decides how the output is completed.
 */
#include "cli/job_run.h"

#include <chrono>
#include <filesystem>

#include "profile/progress_stats.h"
#include "runtime/main_thread.h"

namespace trelvix::cli {

TRemovedAtEnd::~TRemovedAtEnd() {
  if (path.empty()) return;
  std::error_code ec;
  // The error-code overload keeps a failed removal, such as an already missing file, from throwing
  // out of the destructor.
  std::filesystem::remove(path, ec);
}

TJobOutcome RunJob(encoder::TFFEncoder& enc, profile::TConversionJob& job,
                   TProgressDisplay& progress, const std::atomic<bool>& stop_requested) {
  TJobOutcome outcome;
  const int task = enc.AddTask(job.In.FileName, &job.In);
  if (task < 0) {
    outcome.setup_error = "***File open error: " + enc.LastErrMsg();
    return outcome;
  }
  if (!job.SubtitleInput.empty() && !enc.AddInputFile(task, job.SubtitleInput, nullptr)) {
    outcome.setup_error = "***File open error: " + enc.LastErrMsg();
    enc.RemoveTask(task);
    return outcome;
  }
  if (!enc.SetOutputFile(task, job.Out.FileName, &job.Out)) {
    outcome.setup_error = "***Cannot do convert, error: " + enc.LastErrMsg();
    enc.RemoveTask(task);
    return outcome;
  }

  std::atomic<bool> done{false};
  // Both handlers capture locals by reference, which is why they are cleared before returning.
  enc.SetOnProgress([&](runtime::TObject*, encoder::PProgressInfo p) {
    progress.Update({p->CurrentDuration, p->TotalDuration, p->FPS, p->CurrentSize});
  });
  enc.SetOnTerminate([&](runtime::TObject*, const encoder::TTerminateInfo& t) {
    // A negative TaskIndex marks the end of the whole run and ends the wait loop; a task's
    // termination carries its result.
    if (t.TaskIndex < 0) {
      done = true;
      return;
    }
    outcome.finished = t.Finished;
    outcome.exception = t.Exception;
    outcome.message = t.ExceptionMsg;
    outcome.read_error = t.ReadError;
    outcome.warning = t.Warning;
  });

  enc.Start(1);
  bool stopping = false;
  auto next_tick = std::chrono::steady_clock::now();
  while (!done) {
    runtime::CheckSynchronize(50);
    if (stop_requested && !stopping) {
      stopping = true;
      // Asked for only once, although stop_requested stays set.
      enc.Stop(false);
    }
    if (std::chrono::steady_clock::now() >= next_tick) {
      progress.Tick();
      // The tick time advances by a fixed step rather than from now, so the ticks keep their
      // cadence.
      next_tick += std::chrono::milliseconds(profile::kStatIntervalMs);
    }
  }
  progress.Finish();
  enc.SetOnProgress(nullptr);
  enc.SetOnTerminate(nullptr);
  enc.ClearTasks();
  // The output carries its final name only once it is complete (finished, or stopped and
  // finalised, and then recorded as stopped early); a failed conversion leaves nothing behind.
  if (profile::CompleteJobOutput(job, !outcome.exception, outcome.rename_error) &&
      !outcome.exception && !outcome.finished)
    profile::MarkJobStopped(job, outcome.rename_error);
  return outcome;
}

bool RetryAsReencode(const profile::TConversionJob& job, const TJobOutcome& outcome) {
  return job.Copying && outcome.setup_error.empty() && outcome.exception && !outcome.read_error;
}

}  // namespace trelvix::cli
