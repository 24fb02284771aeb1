// Subtitle track reads the window has given up (another video, a subtitle file, closing). A
// given-up read still has to end: its worker may be handing a log line to the GUI thread and
// waiting for it, so the GUI thread never waits for it idly. Each read is ended on a thread of
// its own; the window goes on at once, and when it closes it waits for the reads while it keeps
// serving the main-thread queue. GUI thread.
#pragma once

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "subtitles/embedded_subtitles.h"

namespace trelvix::app {

class TGivenUpReads {
 public:
  TGivenUpReads() = default;
  ~TGivenUpReads() { WaitAll(); }
  TGivenUpReads(const TGivenUpReads&) = delete;
  TGivenUpReads& operator=(const TGivenUpReads&) = delete;

  // Gives the read up and lets it end on a thread of its own.
  void Add(std::unique_ptr<subtitles::TEmbeddedSubtitleRead> read);
  // Waits until every given-up read has ended, serving the main-thread queue meanwhile.
  void WaitAll();
  // Reads given up that have not ended yet.
  int Pending() const;

 private:
  struct TEnding {
    std::thread Thread;
    std::shared_ptr<std::atomic<bool>> Ended;
  };
  void JoinEnded();
  std::vector<TEnding> FEndings;
};

}  // namespace trelvix::app
