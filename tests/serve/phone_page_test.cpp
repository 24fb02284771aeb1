// The page for the phone: each file with its facts, a player and a download, names escaped, no
// script; and the size and duration texts.
#include <gtest/gtest.h>

#include "serve/phone_page.h"

namespace trelvix::serve {
namespace {

// As the expectations show, the fourth field is a duration in microseconds (-1 for unknown), the
// fifth gives a poster, and a false last field marks a file that has gone.
TEST(PhonePage, ShowsEveryFileWithPlayerAndDownload) {
  const std::vector<TPageEntry> entries = {
      {0, "Holiday.mp4", 23'400'000, 95'000'000, true, true},
      {1, "Talk.mp4", 1'500, -1, false, true},
  };
  // The address given here must appear in the page as written.
  const std::string page = PhonePage(entries, {"http://10.0.0.9:8080/t/"});
  EXPECT_NE(page.find("<video controls preload=\"none\" src=\"play/0\" poster=\"picture/0\""),
            std::string::npos);
  // Talk.mp4's fifth field is false, so its video tag goes straight from src to aria-label.
  EXPECT_NE(page.find("<video controls preload=\"none\" src=\"play/1\" aria-label"),
            std::string::npos)
      << "no poster without a picture";
  EXPECT_NE(page.find("href=\"save/0\" download=\"Holiday.mp4\""), std::string::npos);
  EXPECT_NE(page.find("href=\"save/1\" download=\"Talk.mp4\""), std::string::npos);
  // 23,400,000 bytes gives "23.4 MB" in decimal units, and 95,000,000 µs is 95 s, shown as "1:35".
  EXPECT_NE(page.find("23.4 MB, 1:35"), std::string::npos);
  EXPECT_NE(page.find("1.5 KB</p>"), std::string::npos) << "no duration when unknown";
  EXPECT_NE(page.find("http://10.0.0.9:8080/t/"), std::string::npos);
  EXPECT_NE(page.find("<html lang=\"en\">"), std::string::npos);
  EXPECT_NE(page.find("name=\"viewport\""), std::string::npos);
  EXPECT_EQ(page.find("<script"), std::string::npos);
}

TEST(PhonePage, EscapesMarkupInNames) {
  // The name holds a tag and every character that needs escaping in text and in attributes.
  const std::string name = "<img src=x onerror=alert(1)>\"&'.mp4";
  const std::string page = PhonePage({{0, name, 10, -1, false, true}}, {});
  // With no raw "<img" anywhere, the name was escaped in every place it is written, including the
  // download attribute.
  EXPECT_EQ(page.find("<img"), std::string::npos);
  EXPECT_EQ(page.find("onerror=alert(1)>\""), std::string::npos);
  EXPECT_NE(page.find("&lt;img src=x onerror=alert(1)&gt;&quot;&amp;&#39;.mp4"), std::string::npos);
}

TEST(PhonePage, AFileThatHasGoneHasNoLinks) {
  // A gone entry keeps its name but gets neither a play link nor a save link, even with a picture
  // and a duration.
  const std::string page = PhonePage({{4, "Gone.mp4", 0, 1'000'000, true, false}}, {});
  EXPECT_NE(page.find("Gone.mp4"), std::string::npos);
  EXPECT_NE(page.find("No longer available"), std::string::npos);
  EXPECT_EQ(page.find("play/4"), std::string::npos);
  EXPECT_EQ(page.find("save/4"), std::string::npos);
}

TEST(PhonePage, SizeAndDurationTexts) {
  // Units step by 1000 with one decimal, rounded: 999,949 gives 999.9 KB, but 999,950 would round
  // to 1000.0 KB and so moves up to "1.0 MB". The value 1 takes the singular, and 4.7 billion
  // needs the 64-bit argument.
  const std::pair<uint64_t, const char*> sizes[] = {{0, "0 bytes"},
                                                    {1, "1 byte"},
                                                    {999, "999 bytes"},
                                                    {1000, "1.0 KB"},
                                                    {999'949, "999.9 KB"},
                                                    {999'950, "1.0 MB"},
                                                    {104'857'600, "104.9 MB"},
                                                    {4'700'000'000, "4.7 GB"}};
  for (const auto& [bytes, text] : sizes) EXPECT_EQ(SizeText(bytes), text) << bytes;
  // Microseconds are rounded to the nearest second (42.4 s → 0:42, 59.6 s → 1:00), hours appear
  // only from an hour up (3,723 s → 1:02:03), and -1 gives empty text.
  const std::pair<int64_t, const char*> durations[] = {{-1, ""},
                                                       {0, "0:00"},
                                                       {42'400'000, "0:42"},
                                                       {725'000'000, "12:05"},
                                                       {3'723'000'000, "1:02:03"},
                                                       {59'600'000, "1:00"}};
  for (const auto& [us, text] : durations) EXPECT_EQ(DurationText(us), text) << us;
}

}  // namespace
}  // namespace trelvix::serve
