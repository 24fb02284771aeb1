// The time of an input stream as the conversion follows it, and the rules that keep it: when a
// decoded picture or block of sound is due, when a packet's time stamp leaps, and whether a leap
// is one clock jumping for every stream of a file (removed) or a gap in one stream (kept, so the
// last picture is held or silence inserted over it). Plain logic on microseconds, no library
// calls, so each rule can be read and tested on its own.
#pragma once

#include <cstdint>
#include <vector>

namespace trelvix::engine {

// No time known (the libraries' no-value time stamp).
inline constexpr int64_t kNoTime = INT64_MIN;

// A packet may come a little earlier than the previous one's end (rounded durations) and a
// little later (a frame missing); beyond these its time stamp leaps.
inline constexpr int64_t kBackwardTolerance = 100000;
inline constexpr int64_t kForwardLeapLimit = 1000000;
// Streams whose leaps differ by no more than this leap alike (one clock jumping).
inline constexpr int64_t kAlikeLeap = 1000000;
// A decoded frame whose time is this far before where its stream stands, or beyond every time
// stamp read so far, carries a damaged time: the stream's own time is taken instead.
inline constexpr int64_t kFrameJumpLimit = 1000000;

// The time state of one input stream (microseconds). Worker thread only.
struct TStreamClock {
  int64_t pts = 0;               // the frame (or copied packet) being handled
  int64_t next_pts = kNoTime;    // where the next decoded frame is expected
  int64_t next_dts = kNoTime;    // where the next packet's decoding time is expected
  int64_t read_until = kNoTime;  // the latest packet time read so far, with its duration
  bool is_start = true;          // no correction of the sound made yet
  bool has_frame = false;        // a frame was decoded

  // A packet read with its decoding time stamp (kNoTime when it has none), its presentation
  // time stamp and duration: where the stream's packets are expected next and how far they reach.
  void PacketRead(int64_t dts, int64_t pts_us, int64_t duration);
  // Decides the time of a decoded frame from its own time stamp (kNoTime when it has none) and
  // its duration, and where the next one is expected. Per decoded frame, never per packet: a
  // decoder that holds frames back (threads, reordering) does not shift them.
  // A time only guessed from decoding times (a container without presentation times, whose
  // decoder holds a frame back) yields to the expected one when within a frame of it.
  int64_t FrameDecoded(int64_t ts, int64_t duration, bool guessed = false);
};

// How far a packet's time leaps from where its stream stands: 0 when it goes on as expected.
int64_t PacketLeap(const TStreamClock& clock, int64_t dts);

// Judges the leaps of one input file. A leap opens a judgement; it is a shared clock jump when
// every other active stream then leaps alike (within kAlikeLeap), and a gap as soon as one goes
// on as before past the point of the leap (its packets up to a little after that point were
// stored before the jump, as muxers interleave streams unevenly). Until then the caller holds
// the file's packets back. A gap is decided once the leaping stream's own next packet is seen as
// well, so that the caller can tell a gap (it goes on from there) from one damaged value.
class TLeapJudge {
 public:
  enum class TVerdict { Pending, SharedJump, Gap };
  // A leap of `delta` by `stream`, which stood at `from`; `others` are the file's other active
  // streams.
  TVerdict Open(int stream, int64_t from, int64_t delta, std::vector<int> others);
  bool Pending() const { return FPending; }
  // A packet of `stream` since the leap, at `time` (kNoTime: unknown), with its own leap (0:
  // none). Streams that were not waited for change nothing; nor does a packet that goes on as
  // before but has not passed the point of the leap yet.
  TVerdict Observe(int stream, int64_t time, int64_t leap);
  // Whether `stream` is still waited for; whether it leapt (opened the judgement, or answered
  // alike).
  bool Waits(int stream) const;
  bool Leapt(int stream) const;
  // The shared leap (that of the stream that opened the judgement), and where it leapt from.
  int64_t Delta() const { return FDelta; }
  int64_t From() const { return FFrom; }
  void Close();

 private:
  bool FPending = false;
  int64_t FDelta = 0;
  int64_t FFrom = 0;
  std::vector<int> FWaiting;
  std::vector<int> FLeapt;
  int FLeaper = -1;
  bool FLeaperAgain = false;  // the leaping stream's next packet was seen
  bool FGapAnswered = false;  // a stream went on as before: not a shared jump
};

// How many output ticks a held picture fills before a new one: the ticks from `next_tick` up to
// (not including) the one nearest `until` (in ticks). Never negative.
int64_t TicksToFill(int64_t next_tick, double until);

}  // namespace trelvix::engine
