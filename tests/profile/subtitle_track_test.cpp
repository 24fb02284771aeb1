// The language a soft subtitle track is marked with, and the subtitle mode's names.
#include "profile/subtitle_track.h"

#include <gtest/gtest.h>

namespace trelvix::profile {
namespace {

// A language code just before ".srt" wins, in any letter case, and is written as three letters. A
// part that is not a language, such as "2019" or "final", falls through to the track's own tag.
// After that comes the user's language, and "und" when that is AnyLanguage.
TEST(SubtitleTrack, LanguageFromTheFileNameElseTheTrackElseTheUser) {
  const struct {
    const char* file;
    const char* track;
    QLocale::Language user;
    const char* expected;
  } cases[] = {
      {"/films/film.pl.srt", "", QLocale::English, "pol"},
      {"/films/film.pol.srt", "eng", QLocale::English, "pol"},
      {"/films/Film.De.srt", "", QLocale::Polish, "ger"},
      {"/films/film.srt", "fre", QLocale::Polish, "fre"},
      {"/films/film.2019.srt", "", QLocale::Polish, "pol"},
      {"/films/my.film.final.srt", "", QLocale::English, "eng"},
      {"", "ger", QLocale::Polish, "ger"},
      {"", "", QLocale::Polish, "pol"},
      {"", "", QLocale::AnyLanguage, "und"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SubtitleTrackLanguage(c.file, c.track, c.user), c.expected)
        << c.file << " / " << c.track;
  }
}

// Names match in any case. An unknown name returns false and leaves the mode as it was.
TEST(SubtitleTrack, ModeNames) {
  TSubtitleMode m = TSubtitleMode::Burn;
  EXPECT_TRUE(ParseSubtitleMode("TRACK", m));
  EXPECT_EQ(m, TSubtitleMode::Track);
  EXPECT_TRUE(ParseSubtitleMode("burn", m));
  EXPECT_EQ(m, TSubtitleMode::Burn);
  EXPECT_FALSE(ParseSubtitleMode("soft", m));
  EXPECT_EQ(m, TSubtitleMode::Burn);
}

}  // namespace
}  // namespace trelvix::profile
