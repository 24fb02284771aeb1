/*
 * Provides the player's clock, sleep and lock-wait helpers and its worker threads, whose joins
 * keep the main thread serving its queue while they wait. Each worker stores its role in a
 * thread-local slot before running its function, then sets a done flag that the joins poll.
 */
#include "player/player_util.h"

#include <chrono>

#include "media/ffapi.h"
#include "runtime/application.h"
#include "runtime/main_thread.h"

namespace trelvix::player {
namespace {
thread_local TThreadRole tls_role = TThreadRole::kOther;
}

int64_t NowMicros() {
  // Uses the library's clock when it is loaded, else the steady clock; both give microseconds.
  if (ff::av_gettime_relative) return ff::av_gettime_relative();
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void SleepMs(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void ServiceMainThread(int wait_ms) {
  if (!runtime::IsMainThread()) {
    if (wait_ms > 0) SleepMs(wait_ms);
    return;
  }
  runtime::CheckSynchronize(wait_ms);
  runtime::ProcessPendingMessages();
}

bool TryLockFor(std::unique_lock<std::mutex>& lock, int timeout_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  // Polls once per millisecond until the deadline; a timeout of 0 or less still makes one try.
  while (!lock.try_lock()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    SleepMs(1);
  }
  return true;
}

TThreadRole CurrentThreadRole() {
  return tls_role;
}
void SetCurrentThreadRole(TThreadRole role) {
  tls_role = role;
}

void TWorker::Start(TThreadRole role, std::function<void()> fn) {
  // Joining any earlier thread first keeps the assignment below from replacing a joinable
  // std::thread, which would terminate the program.
  Join();
  FDone = false;
  try {
    FThread = std::thread([this, role, fn = std::move(fn)] {
      SetCurrentThreadRole(role);
      fn();
      FDone = true;
    });
  } catch (...) {
    // Restores the flag so Done() again reports that no thread is running.
    FDone = true;
    throw;
  }
}

void TWorker::Join() {
  if (!FThread.joinable()) return;
  if (IsCurrent()) {  // a thread cannot join itself; it ends on its own
    FThread.detach();
    return;
  }
  // Serving the main-thread queue in 5 ms steps keeps main-thread calls running while the worker
  // ends, instead of blocking them until the join returns.
  if (runtime::IsMainThread())
    while (!FDone) ServiceMainThread(5);
  FThread.join();
}

bool TWorker::JoinFor(int timeout_ms) {
  if (!FThread.joinable()) return true;
  // A thread cannot see itself finish, so the wait reports false at once.
  if (IsCurrent()) return false;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!FDone) {
    if (std::chrono::steady_clock::now() >= end) return false;
    ServiceMainThread(5);
  }
  FThread.join();
  return true;
}

}  // namespace trelvix::player
