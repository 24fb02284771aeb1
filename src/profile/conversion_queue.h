// The files waiting to be converted and what became of each: the model both front ends drive
// (the command line for folders, the window for drops and the dialog). Each entry keeps what it
// was queued with (its subtitle file, its quality, its folder below a scanned one); the front
// end takes the next queued entry, converts it and reports the outcome. Not thread-safe: one
// thread (the main thread) owns a queue.
#pragma once

#include <string>
#include <vector>

#include "profile/iphone_profile.h"

namespace trelvix::profile {

enum class TEntryState {
  esQueued,      // waiting
  esConverting,  // its conversion runs (or is paused)
  esConverted,
  esSkipped,  // already converted (a whole output made from it exists)
  esFailed,   // Reason says why; nothing of it is left behind
  esStopped,  // stopped by the user; the part converted so far is kept
};

struct TQueueEntry {
  int Id = 0;            // given by Add, unique within the queue
  std::string Video;     // the file to convert
  std::string Subtitle;  // a subtitle file queued with it; empty: the usual automatic choice
  TQuality Quality = TQuality::Hi;
  std::string RelativeDir;  // its folder below a scanned folder ("" at the top)
  TEntryState State = TEntryState::esQueued;
  int Percent = 0;     // of the conversion, while converting and after it
  std::string Output;  // the output's name once it is chosen (when the conversion starts)
  std::string Reason;  // why it failed or was skipped
};

struct TQueueCounts {
  int Queued = 0, Converting = 0, Converted = 0, Skipped = 0, Failed = 0, Stopped = 0;
};

class TConversionQueue {
 public:
  // Queues a file; returns its id.
  int Add(std::string video, std::string subtitle, TQuality quality, std::string relative_dir = {});
  // Removes a queued entry (one that is converting cannot be removed). False when none is.
  bool Remove(int id);
  // Forgets the entries that are no longer queued or converting.
  void ClearFinished();

  // The first queued entry, or null. The pointer lives until the queue changes.
  TQueueEntry* NextQueued();
  TQueueEntry* Find(int id);
  const std::vector<TQueueEntry>& Entries() const { return FEntries; }
  bool HasQueued() const;

  // The entry's conversion starts (writing to `output`), progresses, ends.
  void Started(int id, const std::string& output);
  void Progress(int id, int percent);
  void Ended(int id, TEntryState state, const std::string& reason = {});

  TQueueCounts Counts() const;
  // The counts of a finished run, the non-zero ones: "3 converted, 1 skipped, 1 failed".
  static std::string CountsText(const TQueueCounts& counts);

 private:
  std::vector<TQueueEntry> FEntries;
  int FNextId = 1;
};

}  // namespace trelvix::profile
