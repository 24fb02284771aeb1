// The choice of audio and subtitle tracks by language, flags and the user's requests, on films
// with an English default audio track, a Polish one and a Polish subtitle track.
#include <gtest/gtest.h>

#include <string>

#include "decoder/custom_decoder.h"
#include "fixtures/tracks.h"
#include "media/ff_load.h"
#include "profile/iphone_profile.h"
#include "profile/track_choice.h"
#include "support/temp_dir.h"

namespace trelvix::profile {
namespace {

// Two- and three-letter codes, in either case and with a region after "_" or "-", map to one
// language. Unknown, empty and "und" codes give AnyLanguage.
TEST(LanguageOfCode, TwoAndThreeLetterCodesWithOrWithoutRegion) {
  struct Case {
    const char* code;
    QLocale::Language language;
  };
  for (const Case& c :
       {Case{"pl", QLocale::Polish}, Case{"pol", QLocale::Polish}, Case{"POL", QLocale::Polish},
        Case{"pl_PL", QLocale::Polish}, Case{"pl-PL", QLocale::Polish},
        Case{"en", QLocale::English}, Case{"eng", QLocale::English}, Case{"ger", QLocale::German},
        Case{"deu", QLocale::German}, Case{"fre", QLocale::French},
        Case{"und", QLocale::AnyLanguage}, Case{"", QLocale::AnyLanguage},
        Case{"xx", QLocale::AnyLanguage}, Case{"zzz", QLocale::AnyLanguage}})
    EXPECT_EQ(LanguageOfCode(c.code), c.language) << c.code;
}

// Stream indexes of the language films.
constexpr int kEnglishAudio = 1;
// Stream 0 is the video, so audio and subtitle tracks start at stream 1.
constexpr int kPolishAudio = 2;
constexpr int kPolishSubtitles = 3;

// One choice scenario: the user's language, the audio and subtitle requests, and the streams and
// errors expected back.
struct ChoiceCase {
  const char* name;
  QLocale::Language locale;
  TTrackRequest audio;
  TTrackRequest subtitle;
  int audio_stream;     // expected; -1 none
  int subtitle_stream;  // expected; -1 none
  bool audio_error = false;
  bool subtitle_error = false;
};

// Each test runs once per container. The parameter is the file extension of the film it opens.
class TrackChoice : public ::testing::TestWithParam<std::string> {
 protected:
  // The films are built once for the whole suite and shared by every test. The folder is held
  // through a static pointer so it lives from suite setup to teardown.
  static void SetUpTestSuite() {
    ASSERT_TRUE(media::FFLoader().Load(media::kEncoderLibraries)) << media::FFLoader().LastErrMsg();
    dir_ = new test::TempDir;
    for (const char* c : {"mkv", "mp4"})
      fixtures::MakeLanguageFilm(dir_->File(std::string("film.") + c), c, 1.0);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static test::TempDir* dir_;
};
test::TempDir* TrackChoice::dir_ = nullptr;

// With no request, audio follows the user's language, and otherwise the track flagged default.
// Subtitles are chosen only when their language is the user's. Track numbers count from 1 among
// tracks of one kind: audio 2 is stream 2 and subtitle 1 is stream 3. A track number past the end
// or an unmatched language gives stream -1 and an error.
TEST_P(TrackChoice, ByLocaleFlagsAndRequests) {
  decoder::TCustomDecoder d;
  ASSERT_TRUE(d.LoadFile(dir_->File("film." + GetParam()))) << d.LastErrMsg();
  const ChoiceCase cases[] = {
      {"polish locale", QLocale::Polish, {}, {}, kPolishAudio, kPolishSubtitles},
      {"english locale", QLocale::English, {}, {}, kEnglishAudio, -1},
      {"other locale: default audio", QLocale::German, {}, {}, kEnglishAudio, -1},
      {"track numbers",
       QLocale::English,
       {.Track = 2},
       {.Track = 1},
       kPolishAudio,
       kPolishSubtitles},
      {"first audio track", QLocale::Polish, {.Track = 1}, {}, kEnglishAudio, kPolishSubtitles},
      {"languages",
       QLocale::English,
       {.Language = "pl"},
       {.Language = "pol"},
       kPolishAudio,
       kPolishSubtitles},
      {"english audio asked for",
       QLocale::Polish,
       {.Language = "en"},
       {},
       kEnglishAudio,
       kPolishSubtitles},
      {"no such track", QLocale::English, {.Track = 3}, {.Track = 2}, -1, -1, true, true},
      {"no such language",
       QLocale::English,
       {.Language = "fr"},
       {.Language = "eng"},
       -1,
       -1,
       true,
       true},
  };
  for (const ChoiceCase& c : cases) {
    const TTrackChoice a = ChooseAudioTrack(d, c.audio, c.locale);
    const TTrackChoice s = ChooseSubtitleTrack(d, c.subtitle, c.locale);
    EXPECT_EQ(a.StreamIndex, c.audio_stream) << c.name;
    EXPECT_EQ(s.StreamIndex, c.subtitle_stream) << c.name;
    EXPECT_EQ(!a.Error.empty(), c.audio_error) << c.name << ": " << a.Error;
    EXPECT_EQ(!s.Error.empty(), c.subtitle_error) << c.name << ": " << s.Error;
  }
}

// The containers differ: mp4 marks the video "und" and flags the subtitle track default, while mkv
// gives the video no language. The subtitle codec is mov_text in mp4 and subrip in mkv.
TEST_P(TrackChoice, TrackListNamesEveryTrackWithItsLanguageAndFlags) {
  decoder::TCustomDecoder d;
  ASSERT_TRUE(d.LoadFile(dir_->File("film." + GetParam()))) << d.LastErrMsg();
  const std::string codec = GetParam() == "mp4" ? "mov_text" : "subrip";
  EXPECT_EQ(TrackListText(d), "Video track 1: stream #0, language " +
                                  std::string(GetParam() == "mp4" ? "und" : "not set") +
                                  ", default, rotation 0\n"
                                  "Audio track 1: stream #1, language eng, default\n"
                                  "Audio track 2: stream #2, language pol\n"
                                  "Subtitle track 1: stream #3, language pol" +
                                  (GetParam() == "mp4" ? ", default" : "") + ", " + codec + "\n");
}

// The automatic choice reads the default QLocale, so each case sets it first. An explicit stream 1
// overrides the Polish locale. A setting of -1 produces no map lines at all, not even the video's.
// The options object is reused, so each build must replace the previous maps.
TEST_P(TrackChoice, TheProfileMapsTheTrackOfTheUsersLanguage) {
  decoder::TCustomDecoder d;
  ASSERT_TRUE(d.LoadFile(dir_->File("film." + GetParam()))) << d.LastErrMsg();
  TIPhoneProfile profile;
  profile.SetSourceDecoder(&d);
  encoder::TOutputOptions out;
  struct Case {
    QLocale locale;
    int set;  // SetAudioStream, or the automatic choice
    const char* maps;
  };
  for (const Case& c :
       {Case{QLocale(QLocale::Polish), TIPhoneProfile::kAutoAudioStream, "map=0:0\nmap=0:2"},
        Case{QLocale(QLocale::English), TIPhoneProfile::kAutoAudioStream, "map=0:0\nmap=0:1"},
        Case{QLocale(QLocale::Polish), 1, "map=0:0\nmap=0:1"},
        Case{QLocale(QLocale::Polish), -1, ""}}) {
    QLocale::setDefault(c.locale);
    profile.SetAudioStream(c.set);
    profile.BuildOutputOptions(out);
    // The map lines of the ext options, in order (the others set up codec and picture).
    std::string maps;
    for (const encoder::TExtOption& o : encoder::ParseExtOptions(out.ExtOptions))
      if (o.key == "map") maps += (maps.empty() ? "" : "\n") + o.key + "=" + o.value;
    EXPECT_EQ(maps, c.maps) << c.locale.name().toStdString() << " " << c.set;
  }
  // Restores the system locale so later tests do not see the last case's language.
  QLocale::setDefault(QLocale::system());
}

INSTANTIATE_TEST_SUITE_P(Containers, TrackChoice, ::testing::Values("mkv", "mp4"));

}  // namespace
}  // namespace trelvix::profile
