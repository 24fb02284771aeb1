// The command line's options for converting many files (folders, several videos) and how the
// arguments decide between one conversion and a batch. Main thread.
#pragma once

#include <string>
#include <vector>

namespace trelvix::cli {

struct TBatchOptions {
  bool recursive = false;      // --recursive: folders' sub-folders too
  std::string output_dir;      // --output-dir DIR: outputs there (sub-folders mirrored)
  bool skip_existing = false;  // --skip-existing: videos with a whole output are left alone
  int jobs = 1;                // --jobs N: conversions at once
  std::string output;          // --output FILE: the output's name (one video only)
  std::string watch;           // --watch DIR: keep converting the videos that appear there
};

// Takes argv[i] when it is one of the options above (advancing i past its value): 1 taken,
// 0 not one of them, -1 a wrong value (a message was printed; a usage error).
int ParseBatchOption(int argc, char** argv, int& i, TBatchOptions& options);

// Whether the files (videos or folders, as given) and options make a batch: a folder, more
// than two files, two whose second is a folder or a video or sound file by its name, or a batch
// option. Otherwise one conversion takes them: a video, or a video and its subtitle file (a
// second file that is neither is refused there as no subtitle file).
bool IsBatchRun(const std::vector<std::string>& files, const TBatchOptions& options);

}  // namespace trelvix::cli
