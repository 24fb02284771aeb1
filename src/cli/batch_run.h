// Converting many videos from the command line: the named videos and the videos found in the
// named folders are queued in order and converted one after another (or --jobs at once), each
// by a conversion of its own, a child process running this program on that one video: a crash
// or a stuck library takes one file down, not the batch. Progress per file, "File 3 of 12",
// Ctrl+C (stops the running conversions, starts no more), and a summary of what was converted,
// skipped and what failed with its reason. Main thread.
#pragma once

#include <string>
#include <vector>

#include "cli/batch_options.h"

namespace trelvix::cli {

// The exit status of a batch: 0 when nothing failed, 1 when any file (or folder) failed,
// 130 when it was interrupted.
inline constexpr int kExitBatchFailed = 1;
inline constexpr int kExitInterrupted = 130;

// `per_file_args`: the options every conversion takes (quality, tracks, log level ...), passed
// on to each; `inputs`: videos and folders as named (a video and its subtitle file when the
// second names a subtitle file). `converted`, when given, receives the outputs that were
// converted whole.
int RunBatch(const std::vector<std::string>& per_file_args, const std::vector<std::string>& inputs,
             const TBatchOptions& options, std::vector<std::string>* converted = nullptr);

}  // namespace trelvix::cli
