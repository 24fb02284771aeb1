// The queue both front ends drive: what can be removed, what comes next, and the counts of a run.
#include "profile/conversion_queue.h"

#include <gtest/gtest.h>

namespace trelvix::profile {
namespace {

TEST(ConversionQueue, EntriesGoInOrderAndOnlyWaitingOnesCanBeRemoved) {
  TConversionQueue q;
  // Add returns an id for each entry; the subtitle path may be left empty, and the entry keeps the
  // quality it was given.
  const int a = q.Add("/v/a.mkv", "/v/a.srt", TQuality::Lo);
  const int b = q.Add("/v/b.mkv", {}, TQuality::Hi, "sub");
  const int c = q.Add("/v/c.mkv", {}, TQuality::Hi);
  EXPECT_NE(a, b);
  ASSERT_NE(q.NextQueued(), nullptr);
  EXPECT_EQ(q.NextQueued()->Id, a);
  EXPECT_EQ(q.NextQueued()->Subtitle, "/v/a.srt");
  EXPECT_EQ(q.NextQueued()->Quality, TQuality::Lo);

  // Started marks the entry as converting into the given output; from then on Remove refuses it
  // and NextQueued skips it.
  q.Started(a, "/v/a_(Trelvix)_iphone.mp4");
  EXPECT_FALSE(q.Remove(a));  // converting
  EXPECT_EQ(q.NextQueued()->Id, b);
  EXPECT_TRUE(q.Remove(b));
  EXPECT_FALSE(q.Remove(b));
  EXPECT_EQ(q.NextQueued()->Id, c);
  // A progress value above 100 is held at 100.
  q.Progress(a, 140);
  EXPECT_EQ(q.Find(a)->Percent, 100);

  // A failed entry keeps its reason, and its output name is cleared.
  q.Ended(a, TEntryState::esFailed, "no picture");
  EXPECT_EQ(q.Find(a)->Reason, "no picture");
  EXPECT_EQ(q.Find(a)->Output, "");  // nothing of a failed file is left
  EXPECT_TRUE(q.HasQueued());
  // Once c is done and b removed, no entry is left waiting.
  q.Started(c, "/v/c_(Trelvix)_iphone.mp4");
  q.Ended(c, TEntryState::esConverted);
  EXPECT_FALSE(q.HasQueued());
  EXPECT_EQ(q.NextQueued(), nullptr);
  // ClearFinished drops finished entries, both failed and converted.
  q.ClearFinished();
  EXPECT_TRUE(q.Entries().empty());
}

TEST(ConversionQueue, CountsTextNamesWhatHappened) {
  const struct {
    TQueueCounts counts;
    const char* text;
  } cases[] = {
      {{.Converted = 3, .Failed = 1}, "3 converted, 1 failed"},
      {{.Converted = 1}, "1 converted"},
      {{.Skipped = 2, .Failed = 1}, "2 skipped, 1 failed"},
      {{.Queued = 4, .Converted = 1, .Stopped = 1}, "1 converted, 1 stopped, 4 not converted"},
      {{}, "nothing converted"},
  };
  // Only non-zero counts are named, with queued ones last as "not converted"; all zeros read
  // "nothing converted".
  for (const auto& c : cases) EXPECT_EQ(TConversionQueue::CountsText(c.counts), c.text);
}

}  // namespace
}  // namespace trelvix::profile
