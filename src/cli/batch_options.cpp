/*
 * Recognizes the batch options one argument at a time, and decides from the named files and the
 * filled options whether the run is a batch. ParseBatchOption consumes an option and, for the four
 * value options, also the argument after it.
 */
#include "cli/batch_options.h"

#include <cstdio>
#include <filesystem>

#include "profile/input_scan.h"

namespace trelvix::cli {

int ParseBatchOption(int argc, char** argv, int& i, TBatchOptions& options) {
  const std::string a = argv[i];
  if (a == "--recursive" || a == "-r") {
    options.recursive = true;
    return 1;
  }
  if (a == "--skip-existing") {
    options.skip_existing = true;
    return 1;
  }
  // Any other argument returns 0 without touching `i`, so the caller can try its own options; `i`
  // only ever moves past a value.
  if (a != "--output-dir" && a != "--jobs" && a != "--output" && a != "--watch") return 0;
  // An empty next argument counts as missing, so `--output ""` is refused rather than stored as an
  // empty name that reads as unset.
  if (i + 1 >= argc || argv[i + 1][0] == '\0') {
    std::fprintf(stderr, "%s needs a value\n", a.c_str());
    return -1;
  }
  const std::string value = argv[++i];
  if (a == "--output-dir") {
    options.output_dir = value;
  } else if (a == "--output") {
    options.output = value;
  } else if (a == "--watch") {
    options.watch = value;
  } else {
    size_t used = 0;
    int jobs = 0;
    try {
      jobs = std::stoi(value, &used);
    } catch (const std::exception&) {
      used = 0;
    }
    // The whole value must be digits: "4x" parses to 4 with `used` 1 and is refused. A number too
    // large throws and is refused through `used` = 0.
    if (used == 0 || used != value.size() || jobs < 1 || jobs > 64) {
      std::fprintf(stderr, "--jobs needs a number from 1 to 64, not \"%s\"\n", value.c_str());
      return -1;
    }
    options.jobs = jobs;
  }
  return 1;
}

bool IsBatchRun(const std::vector<std::string>& files, const TBatchOptions& options) {
  if (options.recursive || !options.output_dir.empty() || options.skip_existing ||
      options.jobs != 1 || !options.watch.empty())
    return true;
  // With no files the result is false, and with three or more it is true, whatever they are.
  if (files.empty() || files.size() > 2) return files.size() > 2;
  std::error_code ec;
  if (std::filesystem::is_directory(files[0], ec)) return true;
  return files.size() == 2 &&
         (std::filesystem::is_directory(files[1], ec) || profile::IsVideoFileName(files[1]) ||
          profile::IsAudioFileName(files[1]));
}

}  // namespace trelvix::cli
