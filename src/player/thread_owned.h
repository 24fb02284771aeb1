// TThreadOwned<T>: a record of the playback that one thread at a time owns (the reader's state,
// the audio callback's state, the video decoder's state). No lock: only the owner touches it.
//
// The owner is the first thread that takes the record with Mine() after it was made or handed
// over. A thread that sets the record up for another (before starting it) or takes it back
// (after joining it) calls HandOver() at that point, which the start or the join orders with
// the other thread's use. With TRELVIX_CHECK_OWNERS defined (sanitizer builds), Mine() on any
// other thread aborts with a message, so that a use from the wrong thread shows in the tests
// instead of as a rare race.
#pragma once

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace trelvix::player {

template <class T>
class TThreadOwned {
 public:
  T& Mine() {
    CheckOwner();
    return FValue;
  }
  // The record is free for the next thread that takes it.
  void HandOver() { FOwner.store(std::thread::id{}); }

 private:
  void CheckOwner() {
#ifdef TRELVIX_CHECK_OWNERS
    const std::thread::id me = std::this_thread::get_id();
    std::thread::id owner{};
    if (FOwner.compare_exchange_strong(owner, me) || owner == me) return;
    std::fprintf(stderr, "thread-owned record %s used by a thread that does not own it\n",
                 T::kName);
    std::abort();
#endif
  }

  T FValue{};
  // Kept in every build, so that the record's layout does not depend on the check.
  std::atomic<std::thread::id> FOwner{};
};

}  // namespace trelvix::player
