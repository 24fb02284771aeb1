/*
 * Turns progress snapshots into one line, which is rewritten in place on a terminal or printed at
 * most once per interval otherwise. Update stores a snapshot and shows it, Tick feeds the
 * statistics behind the remaining-time text, and Message and Finish keep other output from mixing
 * into an open progress line. Every public method except LastLine holds the same mutex.
 */
#include "cli/cli_progress.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "media/ff_utils.h"
#include "runtime/format.h"

namespace trelvix::cli {
namespace {

int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

bool ProgressOnTerminal() {
  const char* passed_on = std::getenv(kProgressTerminalEnv);
  // Besides a terminal on standard error, only the exact value "1" of the variable counts, as a
  // parent relaying the output to a terminal sets it.
  return ::isatty(STDERR_FILENO) != 0 || (passed_on && std::strcmp(passed_on, "1") == 0);
}

TProgressDisplay::TProgressDisplay(std::FILE* out, bool terminal, int plain_interval_ms)
    : out_(out), terminal_(terminal), plain_interval_ms_(plain_interval_ms) {}

std::string TProgressDisplay::Compose() const {
  // An unknown total gives a negative percent, which is shown as 0.
  const int64_t percent = profile::ProgressPercent(snap_.current, snap_.total);
  std::string line =
      profile::ProgressLine("Progress: ", percent < 0 ? 0 : percent, stats_.RemainingText());
  line += runtime::Format("  %d fps  %s  %s", snap_.fps, media::SizeText(snap_.size).c_str(),
                          media::TimeText(snap_.current).c_str());
  return line;
}

void TProgressDisplay::Show() {
  last_line_ = Compose();
  if (terminal_) {
    // "\r" returns to the start of the line and "\033[K" clears what is left of the old one, so a
    // shorter line leaves no stale characters.
    std::fprintf(out_, "\r%s\033[K", last_line_.c_str());
    line_open_ = true;
  } else {
    const int64_t now = NowMs();
    // The first plain line always prints because the last time starts at -1. A later report within
    // the interval is not printed but still becomes the last line; for example, 3 s after the last
    // print with 5000 ms.
    if (last_plain_ms_ >= 0 && now - last_plain_ms_ < plain_interval_ms_) return;
    last_plain_ms_ = now;
    std::fprintf(out_, "%s\n", last_line_.c_str());
  }
  std::fflush(out_);
}

void TProgressDisplay::Update(const TProgressSnapshot& s) {
  std::lock_guard g(lock_);
  snap_ = s;
  Show();
}

void TProgressDisplay::Tick() {
  std::lock_guard g(lock_);
  stats_.Tick(profile::LocalNow(), snap_.current, snap_.total);
}

void TProgressDisplay::Finish() {
  std::lock_guard g(lock_);
  if (line_open_) std::fprintf(out_, "\n");
  line_open_ = false;
  std::fflush(out_);
}

void TProgressDisplay::Message(const std::string& line) {
  std::lock_guard g(lock_);
  // The open progress line is erased, the message is printed on its own line, and then the
  // progress line is redrawn beneath it.
  if (line_open_) std::fprintf(out_, "\r\033[K");
  std::fprintf(out_, "%s\n", line.c_str());
  if (line_open_) std::fprintf(out_, "%s", last_line_.c_str());
  std::fflush(out_);
}

}  // namespace trelvix::cli
