/*
 * Keeps one thread per given-up subtitle read; each thread destroys its read and then raises a
 * shared flag. Add reaps finished threads before starting another, and WaitAll waits on the flags
 * while serving the main-thread queue, then joins.
 */
#include "app/given_up_reads.h"

#include <algorithm>

#include "runtime/main_thread.h"

namespace trelvix::app {

void TGivenUpReads::Add(std::unique_ptr<subtitles::TEmbeddedSubtitleRead> read) {
  if (!read) return;
  JoinEnded();
  // The flag is shared because the thread sets it and the list entry reads it. JoinEnded joins
  // only threads whose flag is set, so it never blocks on a read that is still ending.
  auto ended = std::make_shared<std::atomic<bool>>(false);
  std::thread t([read = std::move(read), ended]() mutable {
    read.reset();  // sets the read's cancel flag and waits for its worker
    ended->store(true);
  });
  FEndings.push_back({std::move(t), std::move(ended)});
}

void TGivenUpReads::JoinEnded() {
  for (TEnding& e : FEndings)
    if (e.Ended->load() && e.Thread.joinable()) e.Thread.join();
  std::erase_if(FEndings, [](const TEnding& e) { return !e.Thread.joinable(); });
}

void TGivenUpReads::WaitAll() {
  for (TEnding& e : FEndings) {
    while (!e.Ended->load()) runtime::CheckSynchronize(5);
    if (e.Thread.joinable()) e.Thread.join();
  }
  FEndings.clear();
}

int TGivenUpReads::Pending() const {
  return int(std::count_if(FEndings.begin(), FEndings.end(),
                           [](const TEnding& e) { return !e.Ended->load(); }));
}

}  // namespace trelvix::app
