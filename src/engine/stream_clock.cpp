#include "engine/stream_clock.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace trelvix::engine {

void TStreamClock::PacketRead(int64_t dts, int64_t pts_us, int64_t duration) {
  const int64_t dur = std::max<int64_t>(duration, 0);
  if (dts != kNoTime)
    next_dts = dts + dur;
  else if (next_dts != kNoTime)
    next_dts += dur;
  // How far the packets reach, by their decoding times where they have them: a presentation
  // time is only a little ahead of those (reordering), unless it is damaged.
  const int64_t t = dts != kNoTime ? dts : pts_us;
  if (t != kNoTime) read_until = std::max(read_until, t + dur);
  // Before the first frame, the first packet tells where the stream begins.
  if (!has_frame && next_pts == kNoTime && dts != kNoTime) next_pts = dts;
}

int64_t TStreamClock::FrameDecoded(int64_t ts, int64_t duration, bool guessed) {
  int64_t t = ts;
  const int64_t expected = next_pts;
  if (t == kNoTime) {
    t = expected != kNoTime ? expected : 0;
  } else if (expected != kNoTime && has_frame) {
    // A time before where the stream stands, or beyond every packet read, is damaged. A time
    // far ahead of the last frame is a gap when packets that far were read.
    const bool behind = t < expected - kFrameJumpLimit;
    const bool beyond = read_until != kNoTime && t > read_until + kFrameJumpLimit;
    if (behind || beyond) t = expected;
    if (guessed && duration > 0 && std::llabs(t - expected) <= duration) t = expected;
  }
  pts = t;
  next_pts = t + std::max<int64_t>(duration, 0);
  has_frame = true;
  return t;
}

int64_t PacketLeap(const TStreamClock& clock, int64_t dts) {
  if (dts == kNoTime || clock.next_dts == kNoTime) return 0;
  const int64_t delta = dts - clock.next_dts;
  return delta > kForwardLeapLimit || delta < -kBackwardTolerance ? delta : 0;
}

TLeapJudge::TVerdict TLeapJudge::Open(int stream, int64_t from, int64_t delta,
                                      std::vector<int> others) {
  FPending = true;
  FDelta = delta;
  FFrom = from;
  FLeapt.assign(1, stream);
  FLeaper = stream;
  FLeaperAgain = false;
  FGapAnswered = false;
  FWaiting = std::move(others);
  std::erase(FWaiting, stream);
  if (FWaiting.empty()) {
    FPending = false;
    return TVerdict::SharedJump;
  }
  return TVerdict::Pending;
}

bool TLeapJudge::Leapt(int stream) const {
  return std::find(FLeapt.begin(), FLeapt.end(), stream) != FLeapt.end();
}

bool TLeapJudge::Waits(int stream) const {
  if (FPending && stream == FLeaper && !FLeaperAgain) return true;
  return FPending && std::find(FWaiting.begin(), FWaiting.end(), stream) != FWaiting.end();
}

TLeapJudge::TVerdict TLeapJudge::Observe(int stream, int64_t time, int64_t leap) {
  if (!FPending) return TVerdict::Gap;
  if (stream == FLeaper) {
    // The leaping stream's next packet shows whether it went on from where it leapt (a gap) or
    // came back (the leap was one damaged value); the caller tells which from the packets held.
    if (FLeaperAgain) return TVerdict::Pending;
    FLeaperAgain = true;
    if (!FGapAnswered) return TVerdict::Pending;
    FPending = false;
    return TVerdict::Gap;
  }
  if (!Waits(stream)) return TVerdict::Pending;
  if (leap == 0 && time != kNoTime && time <= FFrom + kAlikeLeap) return TVerdict::Pending;
  if (leap == 0 || std::llabs(leap - FDelta) > kAlikeLeap) {
    FWaiting.clear();
    FGapAnswered = true;
    if (!FLeaperAgain) return TVerdict::Pending;
    FPending = false;
    return TVerdict::Gap;
  }
  std::erase(FWaiting, stream);
  FLeapt.push_back(stream);
  if (!FWaiting.empty()) return TVerdict::Pending;
  FPending = false;
  return TVerdict::SharedJump;
}

void TLeapJudge::Close() {
  FPending = false;
  FWaiting.clear();
  FLeapt.clear();
}

int64_t TicksToFill(int64_t next_tick, double until) {
  const int64_t target = std::llround(until);
  return std::max<int64_t>(0, target - next_tick);
}

}  // namespace trelvix::engine
