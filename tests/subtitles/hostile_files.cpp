/*
 * Builds the table of generated subtitle files that the hostile-file test loads and burns in. Each
 * entry holds a test name, a file name whose extension goes to the loader, a lambda that produces
 * the contents, a frame rate, an expected outcome, an expected row count, and the expected first
 * and last keys. The contents are made only when the test calls the lambda, so the megabyte-sized
 * files are not held in the table. The helpers above build the repeated, random and SubRip-shaped
 * contents.
 */
#include "hostile_files.h"

#include <cstdio>
#include <random>

namespace trelvix::subtitles::test {
namespace {

// Formats whole seconds as a SubRip time with zero milliseconds, e.g. 3725 gives 3725/3600 = 1,
// 3725/60 % 60 = 2 and 3725 % 60 = 5, so "01:02:05,000".
std::string SrtTime(int seconds) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d,000", seconds / 3600, seconds / 60 % 60,
                seconds % 60);
  return buf;
}

// SubRip cues 1..n, cue k at k seconds, with or without blank lines between the cues.
std::string SubRipCues(int n, bool blank_lines) {
  // Cue k runs from k to k+1 seconds, so 20000 cues give a first key of 1000 ms and a last key of
  // 20000000 ms, as the table expects.
  std::string s;
  for (int k = 1; k <= n; ++k) {
    s += std::to_string(k) + "\n" + SrtTime(k) + " --> " + SrtTime(k + 1) + "\nCue " +
         std::to_string(k) + "\n";
    if (blank_lines) s += "\n";
  }
  return s;
}

// Reserves the full length first, so repeating a part 100000 times does not regrow the string on
// each append.
std::string Repeat(const std::string& part, int n) {
  std::string s;
  s.reserve(part.size() * size_t(n));
  for (int i = 0; i < n; ++i) s += part;
  return s;
}

// Deterministic for a given seed, so each run gets the same file. Only the low 8 bits of each draw
// are kept, and NUL bytes may appear.
std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = char(rng() & 0xFF);
  return s;
}

// Expected keys are in milliseconds. For example, MicroDVD frame 250 at 25 fps gives 250 × 40 =
// 10000, MPL2's [100] in tenths gives 10000, and frame 2147483647 at a rate of 1e9 gives 2147 ms.
// For the line-timed file, 99:99:99 is expected to be dropped, 24:00:00 keeps 86400000, and
// 23:59:59 gives 86399000. Random bytes named .srt are expected to load as zero rows, while those
// named .txt are expected to load nothing.
const std::vector<HostileFile> kFiles = {
    {"SubRip20000CuesWithoutBlankLines", "a.srt", [] { return SubRipCues(20000, false); }, 25,
     HostileOutcome::kRows, 20000, "1000", "20000000"},
    {"SubRip20000Cues", "a.srt", [] { return SubRipCues(20000, true); }, 25, HostileOutcome::kRows,
     20000, "1000", "20000000"},
    {"MicroDVD100000LinesOnOneFrame", "a.sub",
     [] { return Repeat("{250}{300}One frame\n", 100000); }, 25, HostileOutcome::kRows, 100000,
     "10000", "10000"},
    {"MPL2100000LinesOnOneStart", "a.txt", [] { return Repeat("[100][200]Same\n", 100000); }, 25,
     HostileOutcome::kRows, 100000, "10000", "10000"},
    {"SubRipSingleSubtitleOf5MB", "a.srt",
     [] {
       // About 5 MB in one cue: 5000 lines of 1000 characters each, expected as one row at 2000
       // ms.
       return "1\n00:00:02,000 --> 00:00:03,000\n" + Repeat(std::string(1000, 'x') + "\n", 5000);
     },
     25, HostileOutcome::kRows, 1, "2000", "2000"},
    {"MicroDVDOneLineOf1MB", "a.sub", [] { return "{50}{75}" + std::string(1 << 20, 'y'); }, 25,
     HostileOutcome::kRows, 1, "2000", "2000"},
    {"RandomBytes1MBNamedSrt", "a.srt", [] { return RandomBytes(1 << 20, 1); }, 25,
     HostileOutcome::kRows, 0, "", ""},
    {"RandomBytes1MBNamedTxt", "a.txt", [] { return RandomBytes(1 << 20, 2); }, 25,
     HostileOutcome::kNothing, 0, "", ""},
    {"NestedMarkupMicroDVD", "a.sub",
     [] { return "{25}{50}" + Repeat("{y:i}{y:b}{y:u}{c:$0000FF}{s:40}", 2000) + "deep|er\n"; }, 25,
     HostileOutcome::kRows, 1, "1000", "1000"},
    {"NestedMarkupSubRip", "a.srt",
     [] {
       // Ten thousand levels of opening tags, then their closings. The whole cue is still expected
       // to be one row at 1000 ms.
       return "1\n00:00:01,000 --> 00:00:02,000\n" +
              Repeat("<i><b><u><font color=\"#FF0000\">", 10000) + "deep" +
              Repeat("</font></u></b></i>", 10000) + "\n";
     },
     25, HostileOutcome::kRows, 1, "1000", "1000"},
    {"NestedMarkupSAMI", "a.smi",
     [] {
       // The SAMI Start is already in milliseconds, so the single row keeps key 1000. The tags are
       // never closed.
       return "<SAMI><BODY>\n<SYNC Start=1000><P Class=ENCC>" + Repeat("<i><b>", 10000) +
              "deep<br>" + Repeat("<font color=red>", 10000) + "\n";
     },
     25, HostileOutcome::kRows, 1, "1000", "1000"},
    {"NestedMarkupSubStation", "a.ass",
     [] {
       // A single Dialogue at one second with ten thousand override groups before the text,
       // expected as one row at 1000 ms.
       return "[Script Info]\n[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, "
              "MarginR, MarginV, Effect, Text\nDialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,," +
              Repeat("{\\i1}{\\b1}{\\c&H0000FF&}", 10000) + "deep\\Nline\n";
     },
     25, HostileOutcome::kRows, 1, "1000", "1000"},
    {"MicroDVDTimesFarPastAnyFilm", "a.sub",
     [] {
       // The rows stay in file order. The first key is the Far line's frame 2147483647 × 40 ms =
       // 85899345880, and the last is frame 250 = 10000. Only one of the three middle lines is
       // expected to survive.
       return std::string(
           "{2147483647}{2147483648}Far\n{99999999999}{1}Eleven digits\n"
           "{4294967296}{1}Past 32 bits\n{-5}{1}Negative\n{250}{300}Near\n");
     },
     25, HostileOutcome::kRows, 3, "85899345880", "10000"},
    {"MPL2TimesFarPastAnyFilm", "a.txt",
     [] { return std::string("[2147483647][1]Far\n[21474836470][1]Too far\n[10][20]Near\n"); }, 25,
     HostileOutcome::kRows, 2, "214748364700", "1000"},
    {"SubRipTimesFarPastAnyFilm", "a.srt",
     [] {
       // 99:59:59,999 gives 99 × 3600000 + 59 × 60000 + 59 × 1000 + 999 = 359999999 ms. The
       // negative cue is expected to be dropped, which leaves two rows.
       return std::string(
           "1\n99:59:59,999 --> 99:59:59,999\nLate\n2\n-1:00:00,000 --> 00:00:01,000\nNeg\n"
           "3\n00:00:05,000 --> 00:00:06,000\nNear\n");
     },
     25, HostileOutcome::kRows, 2, "359999999", "5000"},
    {"SAMITimesFarPastAnyFilm", "a.smi",
     [] {
       // Three rows are expected, so the eleven-digit start is kept in some form. The first key
       // stays 2147483647 and the last is 3000.
       return std::string(
           "<SAMI><BODY>\n<SYNC Start=2147483647><P Class=X>Far\n"
           "<SYNC Start=99999999999><P Class=X>Too far\n<SYNC Start=3000><P Class=X>Near\n");
     },
     25, HostileOutcome::kRows, 3, "2147483647", "3000"},
    {"LineTimingTimesPastADay", "a.txt",
     [] { return std::string("99:99:99:Bad\n24:00:00:Bad\n23:59:59:Last of the day\n"); }, 25,
     HostileOutcome::kRows, 2, "86400000", "86399000"},
    {"LineTiming100000LinesOnOneTime", "a.txt",
     [] { return Repeat("00:00:07:Same time\n", 100000); }, 25, HostileOutcome::kRows, 100000,
     "7000", "7000"},
    {"MicroDVDControlCharactersAndNul", "a.sub",
     [] { return Repeat(std::string("{25}{50}a\0b\x01\x02\x7F|\x1B[2J\n", 20), 1000); }, 25,
     HostileOutcome::kRows, 1000, "1000", "1000"},
    {"MicroDVDOnlyLineSeparators", "a.sub", [] { return "{25}{50}" + std::string(300, '|'); }, 25,
     HostileOutcome::kRows, 1, "1000", "1000"},
    {"MicroDVDFrameRateOfABillion", "a.sub", [] { return Repeat("{2147483647}{1}x\n", 10); }, 1e9,
     HostileOutcome::kRows, 10, "2147", "2147"},
    {"SubStationWithoutEvents", "a.ssa", [] { return "[Script Info]\n" + RandomBytes(4096, 3); },
     25, HostileOutcome::kRefused, 0, "", ""},
    {"EmptySubRip", "a.srt", [] { return std::string("\n\n\r\n"); }, 25, HostileOutcome::kNothing,
     0, "", ""},
};

}  // namespace

// Returns the namespace-scope table by reference, so parameter generation does not copy the
// lambdas per call.
const std::vector<HostileFile>& HostileFiles() {
  return kFiles;
}

}  // namespace trelvix::subtitles::test
