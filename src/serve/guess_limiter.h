// Wrong guesses of the access token per client address: an address that has made the allowed
// number of wrong guesses is refused for a while, after which it starts again from none.
// Thread-safe.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>

namespace trelvix::serve {

class TGuessLimiter {
 public:
  using Clock = std::chrono::steady_clock;

  TGuessLimiter(int max_wrong_guesses, std::chrono::milliseconds block_time);

  // True while `address` is refused.
  bool Blocked(const std::string& address, Clock::time_point now);
  // Counts a wrong guess of `address`; the one that reaches the limit starts its block.
  void WrongGuess(const std::string& address, Clock::time_point now);

 private:
  struct TEntry {
    int Guesses = 0;
    Clock::time_point BlockedUntil{};
  };
  // Keeps the table small: entries no longer blocked are dropped when it grows past this.
  static constexpr size_t kMaxEntries = 4096;

  const int FMaxWrongGuesses;
  const std::chrono::milliseconds FBlockTime;
  std::mutex FLock;
  std::map<std::string, TEntry> FEntries;  // Guarded by FLock.
};

}  // namespace trelvix::serve
