// One prepared job run to its end by the headless converter: the task added to the encoder, the
// conversion started and watched (progress, the main-thread queue, a stop request), and the
// output given its final name, or removed when the conversion failed. Main thread.
#pragma once

#include <atomic>
#include <string>

#include "cli/cli_progress.h"
#include "encoder/ff_encode.h"
#include "profile/conversion_job.h"

namespace trelvix::cli {

struct TJobOutcome {
  // Set when the task could not be set up (nothing was converted): the message to show.
  std::string setup_error;
  bool finished = false;     // converted to the end
  bool exception = false;    // failed (the output was removed)
  bool read_error = false;   // failed because the input could not be read
  std::string message;       // why it failed
  std::string warning;       // what to know about a finished conversion (an input that ended early)
  std::string rename_error;  // the complete output could not take its final name
};

// A file removed when the holder goes (an empty path: none).
struct TRemovedAtEnd {
  std::string path;
  TRemovedAtEnd() = default;
  TRemovedAtEnd(const TRemovedAtEnd&) = delete;
  TRemovedAtEnd& operator=(const TRemovedAtEnd&) = delete;
  ~TRemovedAtEnd();
};

// The encoder's event handlers for progress and termination are set here and cleared before
// the return; others (the subtitle hook) are the caller's.
TJobOutcome RunJob(encoder::TFFEncoder& enc, profile::TConversionJob& job,
                   TProgressDisplay& progress, const std::atomic<bool>& stop_requested);

// A copy that failed while writing is worth a re-encoding: it did not fail for the input's sake.
bool RetryAsReencode(const profile::TConversionJob& job, const TJobOutcome& outcome);

}  // namespace trelvix::cli
