// Serving finished files to a phone from the terminal: the options --serve, --serve-only,
// --bind, --port and --serve-minutes, and the run that prints the page's address and its QR code
// and serves until Ctrl+C or until the idle minutes pass.
#pragma once

#include <atomic>
#include <string>
#include <vector>

namespace trelvix::cli {

inline constexpr int kDefaultServeMinutes = 30;

struct TServeOptions {
  bool Serve = false;      // --serve: convert, then serve the output
  bool ServeOnly = false;  // --serve-only: serve the given files, convert nothing
  std::string Bind;        // empty: the private address of the default route's interface
  int Port = 0;            // 0: a free port
  int Minutes = kDefaultServeMinutes;
};

// The usage lines of these options.
extern const char kServeUsage[];

// Parses the option at argv[i] when it is one of these (advancing i past its value): 1 taken,
// 0 not one of them, -1 a bad value (a message printed).
int ParseServeOption(int argc, char** argv, int& i, TServeOptions& options);

// Serves `files` (finished MP4 files) until `stop` is set or no request came for the idle
// minutes. Prints the page's address on a line of its own on standard output, then the QR code.
// Server requests are logged through the current logger at info level. Returns the exit code:
// 0 after serving, 1 when the server cannot start or there is no network to serve on, 2 when a
// file cannot be served.
int RunServe(const TServeOptions& options, const std::vector<std::string>& files,
             const std::atomic<bool>& stop);

}  // namespace trelvix::cli
