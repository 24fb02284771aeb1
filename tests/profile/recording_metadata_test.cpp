// What an output keeps of its input's recording date, place and camera.
#include "profile/recording_metadata.h"

#include <gtest/gtest.h>

namespace trelvix::profile {
namespace {

// The offset is subtracted to reach UTC: 14:30 at +0200 gives 12:30, and 01:00 at -0530 gives
// 06:30. At -01, 23:30 on 31 December rolls over into the next day, month and year. Fractional
// seconds become .000000, and a time with no zone is taken as already UTC. A month of 13, a space
// instead of "T", a malformed offset, free text and an empty string all give no value.
TEST(RecordingMetadata, AppleDatesBecomeTheContainersUtcDate) {
  const struct {
    const char* in;
    const char* utc;  // nullptr: not a date
  } cases[] = {
      {"2021-06-05T14:30:00+0200", "2021-06-05T12:30:00.000000Z"},
      {"2021-06-05T14:30:00+02:00", "2021-06-05T12:30:00.000000Z"},
      {"2021-01-01T01:00:00-0530", "2021-01-01T06:30:00.000000Z"},
      {"2020-12-31T23:30:00-01", "2021-01-01T00:30:00.000000Z"},
      {"2021-06-05T14:30:00Z", "2021-06-05T14:30:00.000000Z"},
      {"2021-06-05T14:30:00.250000Z", "2021-06-05T14:30:00.000000Z"},
      {"2021-06-05T14:30:00", "2021-06-05T14:30:00.000000Z"},
      {"2021-13-05T14:30:00Z", nullptr},
      {"2021-06-05 14:30", nullptr},
      {"2021-06-05T14:30:00+2x", nullptr},
      {"yesterday", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    const std::optional<std::string> got = UtcDateOf(c.in);
    if (!c.utc) {
      EXPECT_FALSE(got.has_value()) << c.in;
      continue;
    }
    ASSERT_TRUE(got.has_value()) << c.in;
    EXPECT_EQ(*got, c.utc) << c.in;
  }
}

// The output list is compared in order, so each case also fixes the order of entries. When no
// creation_time is present, one is derived from the phone date. The place is written under both
// the plain key and the Apple key. Make and model move to the Apple keys. Software, brand, title
// and encoder entries are dropped, as are empty values and values holding line breaks.
TEST(RecordingMetadata, KeepsDatePlaceAndCameraAndNothingElse) {
  const char* place = "+52.2297+021.0122+100.000/";
  const struct {
    const char* name;
    std::map<std::string, std::string> in;
    TMetadataList out;
  } cases[] = {
      {"a phone's clip",
       {{"com.apple.quicktime.creationdate", "2021-06-05T14:30:00+0200"},
        {"com.apple.quicktime.location.ISO6709", place},
        {"com.apple.quicktime.make", "Apple"},
        {"com.apple.quicktime.model", "iPhone 12"},
        {"com.apple.quicktime.software", "16.1"},
        {"major_brand", "qt  "}},
       {{"creation_time", "2021-06-05T12:30:00.000000Z"},
        {"com.apple.quicktime.creationdate", "2021-06-05T14:30:00+0200"},
        {"location", place},
        {"com.apple.quicktime.location.ISO6709", place},
        {"com.apple.quicktime.make", "Apple"},
        {"com.apple.quicktime.model", "iPhone 12"}}},
      {"the container's own date wins over the phone's",
       {{"creation_time", "2021-06-05T12:30:01.000000Z"},
        {"com.apple.quicktime.creationdate", "2021-06-05T14:30:00+0200"}},
       {{"creation_time", "2021-06-05T12:30:01.000000Z"},
        {"com.apple.quicktime.creationdate", "2021-06-05T14:30:00+0200"}}},
      {"a camera's plain keys",
       {{"location", place}, {"make", "Canon"}, {"model", "EOS R6"}, {"title", "x"}},
       {{"location", place},
        {"com.apple.quicktime.location.ISO6709", place},
        {"com.apple.quicktime.make", "Canon"},
        {"com.apple.quicktime.model", "EOS R6"}}},
      {"an unreadable phone date is kept, but makes no container date",
       {{"com.apple.quicktime.creationdate", "someday"}},
       {{"com.apple.quicktime.creationdate", "someday"}}},
      {"values that would break the record's lines are left out",
       {{"creation_time", "2021-06-05T12:30:01Z\nf=null"},
        {"location", "+1+2/<CRLF>vcodec=copy"},
        {"make", ""}},
       {}},
      {"nothing recorded", {{"encoder", "Lavf59"}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RecordingMetadata(c.in), c.out);
  }
  // Apple-keyed entries are reported as needing keyed metadata, while a list holding only
  // creation_time is not.
  EXPECT_TRUE(NeedsKeyedMetadata({{"com.apple.quicktime.make", "Apple"}}));
  EXPECT_FALSE(NeedsKeyedMetadata({{"creation_time", "2021-06-05T12:30:01.000000Z"}}));
}

}  // namespace
}  // namespace trelvix::profile
