/*
 * Parses the serving options into TServeOptions and runs one serving session for finished MP4
 * files. ParseServeOption is offered each argument in turn and takes the following argument as the
 * value of --bind, --port or --serve-minutes. RunServe loads the media libraries, has the decoder
 * describe each file for the phone, adds them all to the file server and starts it. It then prints
 * the page address and its QR code, and polls every 100 ms until the stop flag is set or the
 * server reports the idle period has passed.
 */
#include "cli/serve_run.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "decoder/ff_decoder.h"
#include "media/ff_log.h"
#include "profile/phone_share.h"
#include "runtime/file_utils.h"
#include "serve/file_server.h"
#include "serve/qr_code.h"
#include "serve/serve_address.h"

namespace trelvix::cli {

const char kServeUsage[] =
    "  --serve           after converting, serve the output to a phone on the same network:\n"
    "                    prints the page's address and its QR code, and serves until Ctrl+C\n"
    "  --serve-only FILE...  serve these finished MP4 files, convert nothing\n"
    "  --bind ADDR       the IPv4 address to serve on (default: this computer's private\n"
    "                    address on the network of its default route)\n"
    "  --port N          the port to serve on (default: a free port)\n"
    "  --serve-minutes N stop serving after N minutes without a request (default 30)\n";

namespace {

// Succeeds only when std::stoi consumes every character and the result lies in [low, high]. For
// example, "8080" gives 8080, while "80x" (2 of 3 characters used) or "70000" for --port fails.
// stoi throws on text with no digits or out of int range; the catch sends that case to the same
// message. value may already be overwritten when false is returned.
bool IntValue(const char* option, const char* text, int low, int high, int& value) {
  try {
    size_t used = 0;
    value = std::stoi(text, &used);
    if (used == std::string(text).size() && value >= low && value <= high) return true;
  } catch (const std::exception&) {
  }
  std::fprintf(stderr, "%s needs a number from %d to %d, not \"%s\"\n", option, low, high, text);
  return false;
}

}  // namespace

// Options must match exactly. Anything else returns 0 with i untouched, so the caller can try
// other option sets. For a value option, i is left on the consumed value.
int ParseServeOption(int argc, char** argv, int& i, TServeOptions& options) {
  const std::string a = argv[i];
  if (a == "--serve") {
    options.Serve = true;
    return 1;
  }
  if (a == "--serve-only") {
    options.ServeOnly = true;
    return 1;
  }
  if (a != "--bind" && a != "--port" && a != "--serve-minutes") return 0;
  // A value option given as the last argument has nothing to take, so it fails before i moves.
  if (i + 1 >= argc) {
    std::fprintf(stderr, "%s needs a value\n", a.c_str());
    return -1;
  }
  const char* value = argv[++i];
  if (a == "--bind") {
    options.Bind = value;
    return 1;
  }
  // Port 0 is allowed and means a free port.
  if (a == "--port") return IntValue("--port", value, 0, 65535, options.Port) ? 1 : -1;
  // Minutes range from 1 up to one day (1440).
  return IntValue("--serve-minutes", value, 1, 24 * 60, options.Minutes) ? 1 : -1;
}

int RunServe(const TServeOptions& options, const std::vector<std::string>& files,
             const std::atomic<bool>& stop) {
  decoder::TFFDecoder decoder;
  // The libraries come from the LibAV directory beside the program. They must be loaded before
  // DescribeForPhone reads any file through the decoder.
  if (!decoder.LoadAVLib(runtime::ProgramDir() + "LibAV")) {
    std::fprintf(stderr, "%s\n", decoder.LastErrMsg().c_str());
    return 1;
  }
  std::vector<serve::TServedFile> described;
  for (const std::string& path : files) {
    std::string error;
    // The first file that cannot be described ends the run with 2, before any server exists.
    std::optional<serve::TServedFile> file = profile::DescribeForPhone(decoder, path, error);
    if (!file) {
      std::fprintf(stderr, "Cannot serve %s\n", error.c_str());
      return 2;
    }
    described.push_back(std::move(*file));
  }

  serve::TServeSettings settings;
  // ParseServeOption keeps Port within 0..65535, so the narrowing keeps the value.
  settings.Port = static_cast<uint16_t>(options.Port);
  std::string host = options.Bind;
  std::vector<std::string> others;
  if (host.empty()) {
    // Every address of the computer listens (answering private networks only); the one on the
    // default route's network goes into the QR code, the others onto the page.
    const serve::TServeAddresses found = serve::FindServeAddresses();
    if (found.Primary.empty()) {
      std::fprintf(stderr, "%s\n", serve::kSameNetworkMessage);
      return 1;
    }
    host = found.Primary;
    others = found.Others;
  } else {
    // With an explicit --bind, only that address is served, and no other addresses are listed.
    settings.BindAddress = host;
  }
  serve::TFileServer server(settings, [](const std::string& line) {
    media::TFFLogger::Post(nullptr, media::llInfo, line);
  });
  // The descriptions are moved into the server, so `described` must not be read after this loop.
  for (serve::TServedFile& f : described) server.AddFile(std::move(f));
  std::string error;
  if (!server.Start(error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  server.SetOtherAddresses(others);

  const std::string address = server.PageAddress(host);
  std::printf("%s\n", address.c_str());
  // When encoding fails, only the text address is printed. HalfBlocks is told whether standard
  // output is a terminal.
  if (const auto code = serve::TQrCode::Encode(address))
    std::printf("%s", code->HalfBlocks(::isatty(STDOUT_FILENO) != 0).c_str());
  for (const std::string& other : others)
    std::printf("Also at %s\n", server.PageAddress(other).c_str());
  // Flushing first puts the address and code ahead of the stderr message when both reach the same
  // terminal.
  std::fflush(stdout);
  std::fprintf(stderr,
               "Serving %zu file%s to a phone on the same network: open the address or scan the "
               "code with the phone's camera. Ctrl+C stops; serving ends by itself after %d "
               "minute%s without a request.\n",
               files.size(), files.size() == 1 ? "" : "s", options.Minutes,
               options.Minutes == 1 ? "" : "s");

  const auto idle = std::chrono::minutes(options.Minutes);
  // The stop flag and the idle time are each checked every 100 ms, so Ctrl+C ends serving within
  // about that delay.
  while (!stop && !server.IdleFor(idle))
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  server.Stop();
  // When the stop flag is set, the message reports stopping even if the idle time had also passed.
  std::fprintf(stderr, "%s\n", stop ? "Serving stopped." : "Serving ended: no request came.");
  return 0;
}

}  // namespace trelvix::cli
