/*
 * Keeps the queue entries in a vector in the order they were added, each with an id from an
 * ever-increasing counter. A front end adds files, takes NextQueued, then reports Started,
 * Progress and Ended for that id, and finally summarises the run with Counts and CountsText.
 * Pointers returned by NextQueued and Find point into the vector, so Add, Remove or ClearFinished
 * can invalidate them.
 */
#include "profile/conversion_queue.h"

#include <algorithm>
#include <utility>

namespace trelvix::profile {

int TConversionQueue::Add(std::string video, std::string subtitle, TQuality quality,
                          std::string relative_dir) {
  TQueueEntry e;
  // Ids start at 1 and only grow, so the id of a removed entry is never given again.
  e.Id = FNextId++;
  e.Video = std::move(video);
  e.Subtitle = std::move(subtitle);
  e.Quality = quality;
  e.RelativeDir = std::move(relative_dir);
  FEntries.push_back(std::move(e));
  return FEntries.back().Id;
}

bool TConversionQueue::Remove(int id) {
  const auto it = std::find_if(FEntries.begin(), FEntries.end(), [&](const TQueueEntry& e) {
    // An entry that is converting is skipped, so removing it returns false as for an unknown id.
    // Entries in any other state, finished ones included, can be removed.
    return e.Id == id && e.State != TEntryState::esConverting;
  });
  if (it == FEntries.end()) return false;
  FEntries.erase(it);
  return true;
}

void TConversionQueue::ClearFinished() {
  // Only queued and converting entries survive.
  std::erase_if(FEntries, [](const TQueueEntry& e) {
    return e.State != TEntryState::esQueued && e.State != TEntryState::esConverting;
  });
}

TQueueEntry* TConversionQueue::NextQueued() {
  // Returns the earliest added entry that is still waiting.
  for (TQueueEntry& e : FEntries)
    if (e.State == TEntryState::esQueued) return &e;
  return nullptr;
}

TQueueEntry* TConversionQueue::Find(int id) {
  for (TQueueEntry& e : FEntries)
    if (e.Id == id) return &e;
  return nullptr;
}

bool TConversionQueue::HasQueued() const {
  return std::any_of(FEntries.begin(), FEntries.end(),
                     [](const TQueueEntry& e) { return e.State == TEntryState::esQueued; });
}

void TConversionQueue::Started(int id, const std::string& output) {
  if (TQueueEntry* e = Find(id)) {
    e->State = TEntryState::esConverting;
    e->Output = output;
    // A restarted entry drops the percent and reason of its earlier run.
    e->Percent = 0;
    e->Reason.clear();
  }
}

void TConversionQueue::Progress(int id, int percent) {
  // Out-of-range values are pinned, for example 150 becomes 100 and -5 becomes 0. An unknown id is
  // ignored.
  if (TQueueEntry* e = Find(id)) e->Percent = std::clamp(percent, 0, 100);
}

void TConversionQueue::Ended(int id, TEntryState state, const std::string& reason) {
  if (TQueueEntry* e = Find(id)) {
    e->State = state;
    e->Reason = reason;
    // Only success forces 100; the other end states keep the last reported percent.
    if (state == TEntryState::esConverted) e->Percent = 100;
    // Nothing of a failed conversion is left behind.
    if (state == TEntryState::esFailed) e->Output.clear();
  }
}

TQueueCounts TConversionQueue::Counts() const {
  TQueueCounts c;
  // Every state has its own counter, so each entry is counted exactly once.
  for (const TQueueEntry& e : FEntries) switch (e.State) {
      case TEntryState::esQueued:
        ++c.Queued;
        break;
      case TEntryState::esConverting:
        ++c.Converting;
        break;
      case TEntryState::esConverted:
        ++c.Converted;
        break;
      case TEntryState::esSkipped:
        ++c.Skipped;
        break;
      case TEntryState::esFailed:
        ++c.Failed;
        break;
      case TEntryState::esStopped:
        ++c.Stopped;
        break;
    }
  return c;
}

std::string TConversionQueue::CountsText(const TQueueCounts& c) {
  std::string text;
  // Zero counts are left out, and the comma goes in only after an earlier part.
  const auto part = [&](int n, const char* what) {
    if (n == 0) return;
    if (!text.empty()) text += ", ";
    text += std::to_string(n) + " " + what;
  };
  part(c.Converted, "converted");
  part(c.Skipped, "skipped");
  part(c.Failed, "failed");
  part(c.Stopped, "stopped");
  // Waiting entries read as "not converted", and converting ones are not listed. For example
  // Converted 3, Failed 1, Queued 2 gives "3 converted, 1 failed, 2 not converted".
  part(c.Queued, "not converted");
  // All shown counts zero gives this text instead of an empty string.
  if (text.empty()) text = "nothing converted";
  return text;
}

}  // namespace trelvix::profile
