// The Range header as the server reads it: each single-range form, what cannot be satisfied and
// what is answered with the whole file.
#include <gtest/gtest.h>

#include "serve/byte_range.h"

namespace trelvix::serve {
namespace {

struct Case {
  const char* header;  // nullptr: no header
  uint64_t size;
  TByteRange::TKind kind;
  uint64_t first = 0;
  uint64_t last = 0;
};

TEST(ByteRange, EachFormGivesTheBytesAsked) {
  const Case cases[] = {
      {nullptr, 1000, TByteRange::brWhole},
      {"bytes=0-99", 1000, TByteRange::brPartial, 0, 99},
      {"bytes=500-", 1000, TByteRange::brPartial, 500, 999},
      {"bytes=-100", 1000, TByteRange::brPartial, 900, 999},
      {"bytes=0-0", 1000, TByteRange::brPartial, 0, 0},
      {"bytes=999-", 1000, TByteRange::brPartial, 999, 999},
      {"bytes=990-5000", 1000, TByteRange::brPartial, 990, 999},  // last cut at the end
      {"bytes=-5000", 1000, TByteRange::brPartial, 0, 999},       // suffix longer than the file
      {" Bytes=10-19 ", 1000, TByteRange::brPartial, 10, 19},
      {"bytes=1000-", 1000, TByteRange::brUnsatisfiable},
      {"bytes=1000-1001", 1000, TByteRange::brUnsatisfiable},
      {"bytes=99999999999999999999999-", 1000, TByteRange::brUnsatisfiable},
      {"bytes=-0", 1000, TByteRange::brUnsatisfiable},
      {"bytes=0-", 0, TByteRange::brUnsatisfiable},
      {"bytes=0-1,5-6", 1000, TByteRange::brWhole},  // several ranges: the whole file
      {"bytes=20-10", 1000, TByteRange::brWhole},    // not a valid range: ignored
      {"bytes=a-b", 1000, TByteRange::brWhole},
      {"bytes=5", 1000, TByteRange::brWhole},
      {"bytes=-", 1000, TByteRange::brWhole},
      {"items=0-9", 1000, TByteRange::brWhole},
      {"", 1000, TByteRange::brWhole},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header ? c.header : "(none)");
    const TByteRange r =
        ParseByteRange(c.header ? std::optional<std::string_view>(c.header) : std::nullopt, c.size);
    EXPECT_EQ(r.Kind, c.kind);
    if (c.kind == TByteRange::brPartial) {
      EXPECT_EQ(r.First, c.first);
      EXPECT_EQ(r.Last, c.last);
    }
  }
}

TEST(ByteRange, ContentRangeNamesTheBytesOrTheSize) {
  EXPECT_EQ(ContentRange({TByteRange::brPartial, 0, 99}, 1000), "bytes 0-99/1000");
  EXPECT_EQ(ContentRange({TByteRange::brUnsatisfiable}, 1000), "bytes */1000");
}

}  // namespace
}  // namespace trelvix::serve
