/*
 * Plans where each queued video's output goes and, with skip-existing, whether an earlier output
 * already covers it. Source records of existing outputs are cached per normalized folder.
 * RecordsIn reads a folder once, when it is first needed; Plan consults that cache; Written
 * updates an already cached folder after each conversion ends, so later entries see the new
 * output. Names held by running conversions (`in_use`) are neither reused nor handed out again.
 */
#include "cli/batch_outputs.h"

#include <algorithm>
#include <filesystem>

#include "profile/conversion_job.h"
#include "profile/input_scan.h"
#include "profile/iphone_profile.h"
#include "profile/output_naming.h"

namespace trelvix::cli {
namespace {

namespace fs = std::filesystem;

// A folder's path without a trailing separator ("." for none), the key of its records.
fs::path FolderKey(fs::path folder) {
  // The path is normalized first and then loses any trailing separator. For example, "out/x/"
  // becomes "out/x", while "/" is kept because it is the root. An empty path, such as the parent
  // of a bare "v.mp4", becomes ".".
  folder = folder.lexically_normal();
  if (!folder.has_filename() && folder.has_parent_path() && folder != folder.root_path())
    folder = folder.parent_path();
  return folder.empty() ? fs::path(".") : folder;
}

}  // namespace

TOutputPlanner::TOutputPlanner(decoder::TCustomDecoder& probe, std::string output_dir,
                               bool skip_existing)
    : FProbe(probe), FOutputDir(std::move(output_dir)), FSkipExisting(skip_existing) {}

TOutputPlanner::TRecords& TOutputPlanner::RecordsIn(const std::string& folder) {
  const auto found = FRecords.find(folder);
  if (found != FRecords.end()) return found->second;
  // The entry is inserted before scanning, so a folder that cannot be read is cached as empty and
  // is not read again.
  TRecords& records = FRecords[folder];
  std::vector<std::string> outputs;
  std::error_code ec;
  // A directory error ends the scan quietly, and the outputs found up to that point are kept.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (profile::IsOwnOutputName(it->path().filename().string())) outputs.push_back(it->path());
  // Sorting fixes the records in name order, so the first stopped output chosen below does not
  // depend on directory order.
  std::sort(outputs.begin(), outputs.end(), profile::NameOrderLess);
  for (const std::string& output : outputs)
    if (const auto record = profile::ReadSourceRecord(FProbe, output))
      records.emplace_back(output, *record);
  return records;
}

TOutputPlan TOutputPlanner::Plan(const profile::TQueueEntry& entry,
                                 const std::set<std::string>& in_use) {
  TOutputPlan plan;
  const fs::path video(entry.Video);
  fs::path folder = video.parent_path();
  if (!FOutputDir.empty()) {
    folder = fs::path(FOutputDir) / entry.RelativeDir;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
      plan.Kind = TOutputPlan::TKind::okFail;
      plan.Reason = "cannot make the folder " + folder.string() + ": " + ec.message();
      return plan;
    }
  }
  // The key is normalized only after the folder is created, and it matches the key Written derives
  // from an output's parent path.
  folder = FolderKey(folder);
  if (FSkipExisting) {
    std::string stopped;
    for (const auto& [output, record] : RecordsIn(folder.string())) {
      // An output that a running conversion is writing is passed over even when its record
      // matches.
      if (!profile::RecordNames(record, entry.Video) || in_use.contains(output)) continue;
      // A whole output wins even if a stopped output matched earlier in name order.
      if (record.Whole) {
        plan.Kind = TOutputPlan::TKind::okSkip;
        plan.Output = output;
        plan.Reason = "already converted into " + output;
        return plan;
      }
      if (stopped.empty()) stopped = output;
    }
    // An output that was stopped early is replaced by the whole conversion.
    if (!stopped.empty()) {
      plan.Output = stopped;
      return plan;
    }
  }
  // A name is taken when a running conversion holds it, or when the file or its work file exists
  // on disk.
  const auto taken = [&](const std::string& name) {
    std::error_code ec;
    return in_use.contains(name) || fs::exists(name, ec) ||
           fs::exists(profile::WorkFileName(name), ec);
  };
  // Without an output folder, the name is derived from the video's own path, so the output lands
  // beside the video.
  const fs::path base = FOutputDir.empty() ? video : folder / video.filename();
  plan.Output = profile::OutputFileName(base.string(), profile::kOutputFileExt, taken);
  return plan;
}

void TOutputPlanner::Written(const std::string& output, const std::string& video, bool whole) {
  const auto found = FRecords.find(FolderKey(fs::path(output).parent_path()).string());
  // A folder that is not cached yet is left alone, because reading it later will find this output.
  if (found == FRecords.end()) return;  // read from the folder when it is first needed
  std::optional<profile::TSourceRecord> record = profile::SourceRecordOf(video);
  if (!record) return;
  record->Whole = whole;
  // Any earlier record for this output is dropped, keeping one entry per output. For example, a
  // stopped output later converted whole becomes Whole.
  std::erase_if(found->second, [&](const auto& known) { return known.first == output; });
  found->second.emplace_back(output, *record);
}

}  // namespace trelvix::cli
