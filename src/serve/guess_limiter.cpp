/*
 * Counts wrong guesses per address in one map under a mutex: WrongGuess raises the count and
 * stamps the block's end on the guess that reaches the limit. Blocked refuses until then and drops
 * the entry afterwards.
 */
#include "serve/guess_limiter.h"

namespace trelvix::serve {

// A limit below 1 becomes 1, so the first wrong guess already blocks.
TGuessLimiter::TGuessLimiter(int max_wrong_guesses, std::chrono::milliseconds block_time)
    : FMaxWrongGuesses(max_wrong_guesses < 1 ? 1 : max_wrong_guesses), FBlockTime(block_time) {}

bool TGuessLimiter::Blocked(const std::string& address, Clock::time_point now) {
  std::lock_guard lock(FLock);
  const auto it = FEntries.find(address);
  if (it == FEntries.end() || it->second.Guesses < FMaxWrongGuesses) return false;
  if (now < it->second.BlockedUntil) return true;
  FEntries.erase(it);  // the block is over: a fresh start
  return false;
}

void TGuessLimiter::WrongGuess(const std::string& address, Clock::time_point now) {
  std::lock_guard lock(FLock);
  // A full table makes room for a new address by dropping every entry not under a running block.
  if (FEntries.size() >= kMaxEntries && !FEntries.contains(address)) {
    std::erase_if(FEntries, [&](const auto& e) {
      return e.second.Guesses < FMaxWrongGuesses || e.second.BlockedUntil <= now;
    });
    if (FEntries.size() >= kMaxEntries) return;  // every entry is blocked: nothing to make room
  }
  TEntry& entry = FEntries[address];
  if (entry.Guesses >= FMaxWrongGuesses) return;
  if (++entry.Guesses == FMaxWrongGuesses) entry.BlockedUntil = now + FBlockTime;
}

}  // namespace trelvix::serve
