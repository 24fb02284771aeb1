// TFileServer: the HTTP server that hands the chosen files to a phone on the same network.
//
// Every address carries a random 128-bit token: http://HOST:PORT/TOKEN/ is the page,
// TOKEN/play/N a file to play, TOKEN/save/N the same file as a download, TOKEN/picture/N its
// picture. Files are addressed by their number only; nothing of the request's path names a file.
// A request without the right token gets 404 without detail, and so does every other path; an
// address that makes too many wrong guesses of the token gets 429 for a while. Only GET and HEAD
// are answered (405 otherwise); files answer single ranges (206, or 416 with the size). Request
// headers beyond a bound get 431. Connections are limited in all and per client address, and an
// idle one is closed, so slow clients cannot hold the server. Files are sent by the kernel
// straight from the file (sendfile), opened anew for each request: one that has gone gives 404.
//
// Threads: the server answers on a thread of its own (libmicrohttpd's polling thread). The
// public functions may be called from any thread; OnLog runs on the server's thread and must not
// wait for the thread that stops the server.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "serve/guess_limiter.h"
#include "serve/served_file.h"

struct MHD_Daemon;
struct MHD_Connection;

namespace trelvix::serve {

struct TServeSettings {
  // The IPv4 address to listen on; empty: every address of the computer, answering clients on
  // private networks (and this computer) only.
  std::string BindAddress;
  uint16_t Port = 0;  // 0: a free port
  unsigned MaxConnections = 32;
  unsigned MaxConnectionsPerAddress = 8;
  unsigned IdleTimeoutSeconds = 15;
  int MaxWrongGuesses = 20;
  std::chrono::milliseconds GuessBlockTime{60000};
  size_t MaxHeaderBytes = 8 * 1024;  // the request line and headers together
};

class TFileServer {
 public:
  using TLogEvent = std::function<void(const std::string& line)>;

  explicit TFileServer(TServeSettings settings, TLogEvent on_log = {});
  ~TFileServer();  // Stops.
  TFileServer(const TFileServer&) = delete;
  TFileServer& operator=(const TFileServer&) = delete;

  // Starts listening; false with `error` set when the address cannot be taken.
  bool Start(std::string& error);
  // Closes every connection and stops listening. Nothing when not running.
  void Stop();
  bool Running() const { return static_cast<bool>(FDaemon); }
  // The port listened on (the one chosen when the settings asked for any); 0 when not running.
  uint16_t Port() const { return FPort; }
  const std::string& Token() const { return FToken; }
  // "http://HOST:PORT/TOKEN/".
  std::string PageAddress(const std::string& host) const;

  // Serves one more file; returns its number. The file should be finished: it is served as it
  // is at each request.
  size_t AddFile(TServedFile file);
  size_t FileCount() const;
  // Further addresses of the page, named at its foot.
  void SetOtherAddresses(std::vector<std::string> addresses);

  // True when no request with the right token has come for `idle` (counted from the start when
  // none has come yet).
  bool IdleFor(std::chrono::steady_clock::duration idle) const;

 private:
  struct DaemonDeleter {
    void operator()(MHD_Daemon* daemon) const;
  };
  struct TAnswer;
  friend struct TServerCallbacks;

  static TAnswer Text(unsigned status, const std::string& body);
  static TAnswer NotFound();

  TAnswer Answer(MHD_Connection* connection, const std::string& path, const std::string& method,
                 const std::string& client, bool raw_path_fine);
  TAnswer FileAnswer(MHD_Connection* connection, size_t number, bool attachment);
  TAnswer PageAnswer();
  TAnswer PictureAnswer(size_t number);
  void Log(const std::string& line) const;

  const TServeSettings FSettings;
  const TLogEvent FOnLog;
  const std::string FToken;
  TGuessLimiter FGuesses;
  mutable std::mutex FLock;
  std::vector<TServedFile> FFiles;           // Guarded by FLock.
  std::vector<std::string> FOtherAddresses;  // Guarded by FLock.
  std::atomic<int64_t> FLastRequest;         // steady clock, nanoseconds
  uint16_t FPort = 0;
  // Last: stopped first, while everything its thread uses is still there.
  std::unique_ptr<MHD_Daemon, DaemonDeleter> FDaemon;
};

}  // namespace trelvix::serve
