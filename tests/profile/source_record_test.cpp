// The record of an output's source: its text, and the in-place mark of a stopped conversion.
#include "profile/source_record.h"

#include <gtest/gtest.h>

#include <string>

#include "support/temp_dir.h"

namespace trelvix::profile {
namespace {

// The round trip must hold for sizes of 0 and of the largest 64-bit value. It must also hold for
// names that themselves contain parentheses or a "(12 bytes)" lookalike, so the parser has to find
// the size at the end rather than at the first parenthesis.
TEST(SourceRecord, TextGoesBothWays) {
  const TSourceRecord cases[] = {{"film.mkv", 734003, true},
                                 {"My (1999) film (2).avi", 0, false},
                                 {"ünïcode bytes).mkv", 18446744073709551615ull, true},
                                 {"a (12 bytes).mkv", 5, true}};
  for (const TSourceRecord& r : cases) {
    const std::string text = SourceRecordText(r);
    EXPECT_EQ(ParseSourceRecord(text), r) << text;
  }
  EXPECT_EQ(SourceRecordText({"film.mkv", 42, true}), "Converted in full from film.mkv (42 bytes)");
  // A line break in the name is written as "?", keeping the record on one line; such a record does
  // not parse back to the same name.
  EXPECT_EQ(SourceRecordText({"a\nb.mkv", 1, false}), "Converted in part from a?b.mkv (1 bytes)");
}

// Each of these is rejected: an empty name, a missing, empty or non-digit size, a lower-case
// start, a trailing space, and a 21-digit size, which is one digit more than the 20 of the largest
// 64-bit value.
TEST(SourceRecord, OtherTextsAreNoRecord) {
  for (const char* text :
       {"", "trelvix.example.org", "Converted in full from film.mkv",
        "Converted in full from  (1 bytes)", "Converted in full from f.mkv (12x bytes)",
        "Converted in full from f.mkv ( bytes)", "converted in full from f.mkv (1 bytes)",
        "Converted in full from f.mkv (1 bytes) ",
        "Converted in full from f.mkv (123456789012345678901 bytes)"})
    EXPECT_FALSE(ParseSourceRecord(text).has_value()) << text;
}

// "full" and "part" have the same length, so marking rewrites four bytes in place and the file
// size stays the same. The truncated prefix at byte 200000 must not be taken for the record.
TEST(SourceRecord, AStopIsMarkedInPlaceAndNothingElseChanges) {
  test::TempDir dir;
  const std::string file = dir.File("out.mp4");
  // The record sits near the end of a file larger than one read chunk, after a decoy that is
  // not a record.
  std::string bytes(200000, '\x01');
  bytes += "Converted in ful";
  bytes += std::string(70000, '\x02');
  const std::string record = SourceRecordText({"film.mkv", 99, true});
  bytes += record;
  bytes += std::string(100, '\x03');
  test::WriteFile(file, bytes);
  std::string error;
  ASSERT_TRUE(MarkOutputStopped(file, error)) << error;
  const std::string after = test::ReadFile(file);
  ASSERT_EQ(after.size(), bytes.size());
  const size_t at = bytes.size() - 100 - record.size();
  EXPECT_EQ(after.substr(at, record.size()), SourceRecordText({"film.mkv", 99, false}));
  EXPECT_EQ(after.substr(0, at), bytes.substr(0, at));
  EXPECT_EQ(after.substr(at + record.size()), bytes.substr(at + record.size()));

  // Marked once, there is no whole record left to mark; a file without one is refused.
  EXPECT_FALSE(MarkOutputStopped(file, error));
  EXPECT_FALSE(MarkOutputStopped(dir.File("missing.mp4"), error));
  // The error text names the path that could not be marked.
  EXPECT_NE(error.find("missing.mp4"), std::string::npos) << error;
}

// The record holds only the file name, without its folder, and its byte count. RecordNames ignores
// the full/part flag but needs the name and size to match a file that exists.
TEST(SourceRecord, ARecordNamesTheVideoByNameAndSize) {
  test::TempDir dir;
  test::WriteFile(dir.File("film.mkv"), "12345");
  const auto now = SourceRecordOf(dir.File("film.mkv"));
  ASSERT_TRUE(now.has_value());
  EXPECT_EQ(*now, (TSourceRecord{"film.mkv", 5, true}));
  EXPECT_TRUE(RecordNames({"film.mkv", 5, false}, dir.File("film.mkv")));
  EXPECT_FALSE(RecordNames({"film.mkv", 6, true}, dir.File("film.mkv")));
  EXPECT_FALSE(RecordNames({"film.avi", 5, true}, dir.File("film.mkv")));
  EXPECT_FALSE(RecordNames({"film.mkv", 5, true}, dir.File("gone.mkv")));
}

}  // namespace
}  // namespace trelvix::profile
