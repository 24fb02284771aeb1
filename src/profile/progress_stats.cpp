/*
 * Turns conversion progress into the text the user sees. TProgressStatistics keeps a sliding
 * window of position samples and, on each Tick, turns the change between the newest and the oldest
 * sample into a remaining-time text using RemainingTimeText. LocalNow gives times in days for
 * Tick, and TRunClock gives an elapsed time in days that does not count paused time.
 */
#include "profile/progress_stats.h"

#include <QDateTime>
#include <cmath>
#include <optional>

#include "profile/duration_text.h"

namespace trelvix::profile {

// Samples shift down by one, so index 0 is always the newest and index count_-1 the oldest; after
// 10 ticks the oldest is dropped.
void TProgressStatistics::Tick(double now, int64_t position, int64_t total) {
  if (count_ < kStatSamples) ++count_;
  for (int i = kStatSamples - 1; i > 0; --i) samples_[i] = samples_[i - 1];
  samples_[0] = {now, position};
  // One sample gives no interval, so the previous text stays.
  if (count_ == 1) return;
  const Sample& oldest = samples_[count_ - 1];
  // Days to seconds, rounded to the millisecond: 0.0003125 days gives 27.0 s.
  const double elapsed = std::round((now - oldest.time) * 86400.0 * 1000.0) / 1000.0;
  const int64_t moved = samples_[0].position - oldest.position;
  if (moved < 1 || elapsed <= 0) {
    remaining_ = kUnknownRemaining;
    return;
  }
  // Both amounts are divided by 1024, so the units cancel: 27,648,000 moved in 27 s and 3,072,000
  // left give 3000 / 1000 = 3 s, that is 3000 ms.
  const double rate = static_cast<double>(moved) / elapsed / 1024.0;
  const double left = static_cast<double>(total - samples_[0].position) / 1024.0;
  const double ms = std::trunc(left / rate * 1000.0);
  // No progress, or an estimate of a day or more, shows as unknown.
  if (!std::isfinite(ms) || ms < 0 || ms >= 24.0 * 3600000.0) {
    remaining_ = kUnknownRemaining;
    return;
  }
  remaining_ = RemainingTimeText(static_cast<int64_t>(ms));
}

std::string RemainingTimeText(int64_t remaining_ms) {
  if (remaining_ms < 0 || remaining_ms >= int64_t{24} * 3600000) return kUnknownRemaining;
  // Whole seconds: the milliseconds are dropped, as the estimate shows no fraction.
  const std::optional<std::string> formatted = LocaleDurationText(remaining_ms / 1000 * 1000);
  if (!formatted) return kUnknownRemaining;
  std::string text = *formatted;
  // A text starting with "00" loses its first three characters: "00:03:15" becomes "03:15".
  if (text.compare(0, 2, "00") == 0) text = text.substr(3, 10);
  return "(-" + text + ")";
}

int64_t ProgressPercent(int64_t current, int64_t total) {
  if (total <= 0) return -1;
  // Integer division truncates: 2 of 3 gives 66.
  return current * 100 / total;
}

std::string ProgressLine(const std::string& prefix, int64_t percent, const std::string& remaining) {
  return prefix + std::to_string(percent) + "% " + remaining;
}

double LocalNow() {
  const QDateTime now = QDateTime::currentDateTime();
  // Adding the UTC offset turns epoch time into local wall-clock time.
  const qint64 local_ms = now.toMSecsSinceEpoch() + qint64{now.offsetFromUtc()} * 1000;
  // 25569 is the number of days from 1899-12-30 to 1970-01-01.
  return static_cast<double>(local_ms) / 86400000.0 + 25569.0;
}

// Clears the time already run, so Start always counts from zero.
void TRunClock::Start() {
  FRun = {};
  FSince = FNow();
  FRunning = true;
}

// Adds the running stretch to FRun; calling it again while paused changes nothing.
void TRunClock::Pause() {
  if (!FRunning) return;
  FRun += FNow() - FSince;
  FRunning = false;
}

void TRunClock::Resume() {
  if (FRunning) return;
  FSince = FNow();
  FRunning = true;
}

double TRunClock::Days() const {
  // While running, the stretch since FSince is counted without being stored.
  const auto run = FRunning ? FRun + (FNow() - FSince) : FRun;
  return std::chrono::duration<double>(run).count() / 86400.0;
}

}  // namespace trelvix::profile
