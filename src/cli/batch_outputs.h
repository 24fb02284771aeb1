// Where each video of a batch goes, decided when its conversion starts: the folder (beside the
// video, or the output folder with the video's sub-folder mirrored), the name (one no file and
// no running conversion holds), and with --skip-existing whether a whole output made from the
// video already exists (then it is skipped) or one that was stopped early (then the new
// conversion replaces it). Main thread.
#pragma once

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "profile/conversion_queue.h"
#include "profile/source_record.h"

namespace trelvix::decoder {
class TCustomDecoder;
}

namespace trelvix::cli {

struct TOutputPlan {
  enum class TKind { okConvert, okSkip, okFail } Kind = TKind::okConvert;
  std::string Output;  // the output's name (okConvert), the existing one (okSkip)
  std::string Reason;  // okSkip, okFail
};

class TOutputPlanner {
 public:
  // `probe` (libraries loaded) reads the records of existing outputs; not owned.
  TOutputPlanner(decoder::TCustomDecoder& probe, std::string output_dir, bool skip_existing);

  // The plan for an entry; `in_use` are the outputs of the conversions running now.
  TOutputPlan Plan(const profile::TQueueEntry& entry, const std::set<std::string>& in_use);
  // An entry's conversion left `output` (whole or stopped early).
  void Written(const std::string& output, const std::string& video, bool whole);

 private:
  using TRecords = std::vector<std::pair<std::string, profile::TSourceRecord>>;
  TRecords& RecordsIn(const std::string& folder);

  decoder::TCustomDecoder& FProbe;
  std::string FOutputDir;
  bool FSkipExisting;
  std::map<std::string, TRecords> FRecords;  // per folder: its outputs and their records
};

}  // namespace trelvix::cli
