// The rules of an input stream's time: decoded frames at their own time whatever the decoder
// holds back, leaps judged as one clock jumping or a gap in one stream, held pictures filling
// the ticks before the next.
#include <gtest/gtest.h>

#include <vector>

#include "engine/stream_clock.h"

namespace trelvix::engine {
namespace {

constexpr int64_t kSecond = 1000000;

TEST(StreamClock, DecoderDelayDoesNotShiftFrames) {
  // A 1 fps stream through a decoder that holds three pictures back: the packets of pictures
  // 0..3 are read before picture 0 comes out. Each picture keeps its own second.
  TStreamClock c;
  for (int i = 0; i < 4; ++i) c.PacketRead(i * kSecond, i * kSecond, kSecond);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(c.FrameDecoded(i * kSecond, kSecond), i * kSecond) << "picture " << i;
    c.PacketRead((i + 4) * kSecond, (i + 4) * kSecond, kSecond);
  }
  EXPECT_EQ(c.next_pts, 4 * kSecond);
}

TEST(StreamClock, FrameTimes) {
  struct Case {
    const char* name;
    int64_t read_until;  // packets read so far reach this far
    int64_t ts;          // the decoded frame's own time stamp
    int64_t expected;    // the time the frame is given
  } cases[] = {
      {"on time", 2 * kSecond, kSecond + 40000, kSecond + 40000},
      {"no time stamp", 2 * kSecond, kNoTime, kSecond + 40000},
      {"after a gap that was read", 5 * kSecond, 4 * kSecond, 4 * kSecond},
      {"beyond every packet read", 2 * kSecond, 9 * kSecond, kSecond + 40000},
      {"far behind", 2 * kSecond, -5 * kSecond, kSecond + 40000},
  };
  for (const Case& k : cases) {
    TStreamClock c;
    c.PacketRead(0, 0, 40000);
    c.FrameDecoded(kSecond, 40000);  // the stream stands at 1.04 s
    c.read_until = k.read_until;
    EXPECT_EQ(c.FrameDecoded(k.ts, 40000), k.expected) << k.name;
    EXPECT_EQ(c.next_pts, k.expected + 40000) << k.name;
  }
}

TEST(StreamClock, GuessedTimesYieldWithinAFrame) {
  // Decoding times only (no presentation times), from a decoder that holds a frame back: each
  // frame is labelled with the next one's time.
  TStreamClock c;
  c.PacketRead(0, kNoTime, 40000);
  EXPECT_EQ(c.FrameDecoded(kNoTime, 40000, true), 0);
  EXPECT_EQ(c.FrameDecoded(80000, 40000, true), 40000);
  EXPECT_EQ(c.FrameDecoded(120000, 40000, true), 80000);
  c.read_until = 5 * kSecond;
  EXPECT_EQ(c.FrameDecoded(3 * kSecond, 40000, true), 3 * kSecond) << "a gap stays";
}

TEST(StreamClock, PacketLeaps) {
  TStreamClock c;
  EXPECT_EQ(PacketLeap(c, 5 * kSecond), 0) << "nothing read yet";
  c.PacketRead(kSecond, kSecond, 40000);  // next expected at 1.04 s
  EXPECT_EQ(PacketLeap(c, kSecond + 40000), 0);
  EXPECT_EQ(PacketLeap(c, kSecond + 500000), 0) << "a frame or so missing";
  EXPECT_EQ(PacketLeap(c, kSecond), 0) << "rounded durations";
  EXPECT_EQ(PacketLeap(c, 4 * kSecond + 40000), 3 * kSecond);
  EXPECT_EQ(PacketLeap(c, kNoTime), 0);
  EXPECT_LT(PacketLeap(c, 0), 0) << "a step back";
}

TEST(LeapJudge, Verdicts) {
  using V = TLeapJudge::TVerdict;
  struct Packet {
    int stream;
    int64_t time;  // on its own time line
    int64_t leap;
  };
  struct Case {
    const char* name;
    std::vector<int> others;      // active streams besides stream 0
    std::vector<Packet> packets;  // read after the leap, in order
    V verdict;
  } cases[] = {
      // Stream 0 stood at 2 s and leapt by 3 s.
      {"the only stream", {}, {}, V::SharedJump},
      {"the other goes on past the leap",
       {1},
       {{1, 3 * kSecond + 500000, 0}, {0, 5 * kSecond + 40000, 0}},
       V::Gap},
      {"the stream's own next packet first",
       {1},
       {{0, 5 * kSecond + 40000, 0}, {1, 3 * kSecond + 500000, 0}},
       V::Gap},
      {"the other stored before the jump, then alike",
       {1},
       {{1, 2 * kSecond, 0}, {1, 2 * kSecond + 40000, 0}, {1, 5 * kSecond, 3 * kSecond}},
       V::SharedJump},
      {"the other leaps alike", {1}, {{1, 5 * kSecond, 3 * kSecond + 300000}}, V::SharedJump},
      {"the other leaps otherwise",
       {1},
       {{1, 8 * kSecond, 6 * kSecond}, {0, 5 * kSecond + 40000, 0}},
       V::Gap},
      {"one of two goes on",
       {1, 2},
       {{1, 5 * kSecond, 3 * kSecond}, {2, 4 * kSecond, 0}, {0, 5 * kSecond + 40000, 0}},
       V::Gap},
      {"both leap alike",
       {1, 2},
       {{2, 5 * kSecond, 3 * kSecond}, {1, 5 * kSecond, 3 * kSecond}},
       V::SharedJump},
      {"a stream not waited for",
       {1},
       {{5, 9 * kSecond, 0}, {1, 5 * kSecond, 3 * kSecond}},
       V::SharedJump},
  };
  for (const Case& k : cases) {
    TLeapJudge j;
    V v = j.Open(0, 2 * kSecond, 3 * kSecond, k.others);
    EXPECT_TRUE(j.Leapt(0)) << k.name;
    for (const Packet& p : k.packets) {
      ASSERT_EQ(v, V::Pending) << k.name;
      v = j.Observe(p.stream, p.time, p.leap);
    }
    EXPECT_EQ(v, k.verdict) << k.name;
    EXPECT_FALSE(j.Pending()) << k.name;
    EXPECT_EQ(j.Delta(), 3 * kSecond) << k.name;
  }
}

TEST(HeldPicture, TicksToFill) {
  EXPECT_EQ(TicksToFill(0, 25.0), 25);  // a 1 fps picture at 25 fps
  EXPECT_EQ(TicksToFill(10, 10.4), 0);  // due at the tick already reached
  EXPECT_EQ(TicksToFill(10, 10.6), 1);  // nearest tick
  EXPECT_EQ(TicksToFill(10, 3.0), 0);   // late: nothing to fill
}

}  // namespace
}  // namespace trelvix::engine
