/*
 * Serves converted files over HTTP through a libmicrohttpd daemon running on its own thread, with
 * a random access token at the start of every address. TServerCallbacks tags each request in
 * RawUri by whether its undecoded path is acceptable, defers GET and HEAD until they are fully
 * read, and then hands them to Answer. Answer checks the guess block, header size, token, path
 * characters, route and method in that order before PageAnswer, FileAnswer or PictureAnswer builds
 * the response. The file list and other addresses are shared with the daemon's thread under FLock,
 * and FLastRequest records the last request that carried the right token.
 */
#include "serve/file_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <optional>

#include "serve/access_token.h"
#include "serve/byte_range.h"
#include "serve/phone_page.h"
#include "serve/serve_address.h"

namespace trelvix::serve {
namespace {

using Clock = std::chrono::steady_clock;

// Lets a TAnswer own its response, so every return path that drops an answer also releases it.
struct ResponseDeleter {
  void operator()(MHD_Response* response) const { MHD_destroy_response(response); }
};
using ResponsePtr = std::unique_ptr<MHD_Response, ResponseDeleter>;

// Steady-clock ticks as a plain integer, so they fit the atomic FLastRequest; IdleFor compares
// them with the count of a duration of the same clock.
int64_t Now() {
  return Clock::now().time_since_epoch().count();
}

// The client's numeric IPv4 or IPv6 address, or "?" when the daemon gives none or the family is
// another. This text is both the log's client field and the key under which wrong guesses are
// counted and blocked.
std::string ClientAddress(MHD_Connection* connection) {
  const MHD_ConnectionInfo* info =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
  if (!info || !info->client_addr) return "?";
  char text[INET6_ADDRSTRLEN] = {};
  if (info->client_addr->sa_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(info->client_addr)->sin_addr, text,
              sizeof text);
  } else if (info->client_addr->sa_family == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(info->client_addr)->sin6_addr, text,
              sizeof text);
  }
  return text[0] ? text : "?";
}

// The path as it may be written to a log: printable, bounded, with the token masked.
std::string LoggedPath(const std::string& path) {
  std::string masked = MaskTokenInPath(path);
  // Paths over 200 characters are cut and marked with "...", so one request cannot flood the log.
  if (masked.size() > 200) masked = masked.substr(0, 200) + "...";
  // Control characters, CR and LF among them, become '?', so a logged path cannot start a false
  // log line.
  for (char& c : masked)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  return masked;
}

// Adds one header's share of the request size: its name, its value, and four bytes for the ": "
// separator and the line end. A header without a value counts its name only.
MHD_Result AddHeaderSize(void* cls, MHD_ValueKind, const char* key, const char* value) {
  *static_cast<size_t*>(cls) += std::strlen(key) + (value ? std::strlen(value) : 0) + 4;
  return MHD_YES;
}

// A download's name: a plain ASCII fallback and the UTF-8 name percent-encoded.
std::string AttachmentHeader(const std::string& name) {
  // Example: "Film é.mp4" gives the fallback "Film __.mp4" (each byte of the two-byte é becomes
  // '_', the space stays) and the encoded "Film%20%C3%A9.mp4". Quotes, backslashes and percent
  // signs are also replaced in the fallback, so it cannot end the quoted value early.
  std::string ascii, encoded;
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    const bool plain = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                       c == '.' || c == '-' || c == '_';
    ascii += (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '%') ? ch : '_';
    if (plain) {
      encoded += ch;
    } else {
      encoded += '%';
      encoded += kHex[c >> 4];
      encoded += kHex[c & 15];
    }
  }
  // The fallback has one character per byte of name, so it is empty only for an empty name.
  if (ascii.empty()) ascii = "video.mp4";
  return "attachment; filename=\"" + ascii + "\"; filename*=UTF-8''" + encoded;
}

// One route of the grammar TOKEN/, TOKEN/play/N, TOKEN/save/N, TOKEN/picture/N.
struct TRoute {
  // rtNone matches no address and ends in Not found; Number is the file's index in FFiles for
  // play, save and picture.
  enum TKind { rtNone, rtPage, rtPlay, rtSave, rtPicture };
  TKind Kind = rtNone;
  size_t Number = 0;
};

// Accepts 0 to 999999 with no leading zero, so each file has exactly one spelling of its number
// and six digits cannot overflow; "07", "" and "1x" give nothing.
std::optional<size_t> FileNumber(std::string_view text) {
  if (text.empty() || text.size() > 6 || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  size_t n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<size_t>(c - '0');
  }
  return n;
}

// rest is the path after "/TOKEN/": "" is the page and "play/3" plays file 3, while "play/",
// "play/3/" and any other text are rtNone.
TRoute ParseRoute(std::string_view rest) {
  if (rest.empty()) return {TRoute::rtPage};
  static constexpr std::pair<std::string_view, TRoute::TKind> kRoutes[] = {
      {"play/", TRoute::rtPlay}, {"save/", TRoute::rtSave}, {"picture/", TRoute::rtPicture}};
  for (const auto& [prefix, kind] : kRoutes) {
    if (!rest.starts_with(prefix)) continue;
    if (const auto n = FileNumber(rest.substr(prefix.size()))) return {kind, *n};
  }
  return {};
}

}  // namespace

// Response stays null when the daemon cannot make one, and Handle then closes the connection. Note
// is only logged, never sent.
struct TFileServer::TAnswer {
  unsigned Status = MHD_HTTP_NOT_FOUND;
  ResponsePtr Response;
  std::string Note;  // for the log: the range sent
};

// The daemon copies the body (MHD_RESPMEM_MUST_COPY), so body may be a temporary.
TFileServer::TAnswer TFileServer::Text(unsigned status, const std::string& body) {
  TFileServer::TAnswer a;
  a.Status = status;
  a.Response.reset(MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()),
                                                   MHD_RESPMEM_MUST_COPY));
  if (a.Response)
    MHD_add_response_header(a.Response.get(), MHD_HTTP_HEADER_CONTENT_TYPE,
                            "text/plain; charset=utf-8");
  return a;
}

TFileServer::TAnswer TFileServer::NotFound() {
  return Text(MHD_HTTP_NOT_FOUND, "Not found\n");
}

namespace {

// The state of a request between the daemon's calls, as the address of one of these marks: whether
// its path, as sent, holds a character no address of the server has (an escape such as an
// encoded slash or dot, a query, a backslash), judged before the daemon decodes the path; and
// whether the handler has seen the request yet.
enum TRequestMark { rmFirst, rmRejectedFirst, rmLater, rmRejectedLater, rmCount };
// Only the distinct addresses of these four bytes matter: each serves as a tag in the daemon's
// per-request pointer, and the bytes are never read or written.
const char kRequestMarks[rmCount] = {};

void* Mark(TRequestMark mark) {
  return const_cast<char*>(&kRequestMarks[mark]);
}

// Letters, digits and / . - _ only. "/abc/play/1" passes, while "/abc/play%2F1", a path with
// "?x=1", or one with a backslash fails.
bool RawPathAcceptable(const char* uri) {
  for (const char* p = uri; *p; ++p) {
    const char c = *p;
    const bool fine = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                      c == '/' || c == '.' || c == '-' || c == '_';
    if (!fine) return false;
  }
  return true;
}

}  // namespace

// The C callbacks of the daemon, with access to the server.
struct TServerCallbacks {
  // The daemon calls this with the path as sent, before decoding it and before Handle; the
  // returned mark becomes *request_context for every Handle call of this request.
  static void* RawUri(void*, const char* uri, MHD_Connection*) {
    return Mark(uri && RawPathAcceptable(uri) ? rmFirst : rmRejectedFirst);
  }

  // With a configured bind address, any client is accepted. When listening on every address, only
  // IPv4 clients are accepted, and only from loopback (first octet 127) or an address
  // IsPrivateIPv4 accepts.
  static MHD_Result AcceptPolicy(void* cls, const sockaddr* addr, socklen_t) {
    const auto* server = static_cast<const TFileServer*>(cls);
    if (!server->FSettings.BindAddress.empty()) return MHD_YES;
    if (!addr || addr->sa_family != AF_INET) return MHD_NO;
    const auto* in = reinterpret_cast<const sockaddr_in*>(addr);
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    const bool loopback = (ntohl(in->sin_addr.s_addr) >> 24) == 127;
    return loopback || IsPrivateIPv4(text) ? MHD_YES : MHD_NO;
  }

  // For a GET or HEAD the daemon calls this at least twice. On the first call the request is only
  // marked; once the request is complete, it is answered. The mark from RawUri carries the
  // raw-path verdict across those calls.
  static MHD_Result Handle(void* cls, MHD_Connection* connection, const char* url,
                           const char* method, const char*, const char*, size_t*,
                           void** request_context) {
    const bool rejected =
        *request_context == Mark(rmRejectedFirst) || *request_context == Mark(rmRejectedLater);
    const bool first =
        *request_context != Mark(rmLater) && *request_context != Mark(rmRejectedLater);
    const std::string verb = method ? method : "";
    // A GET or HEAD is answered once the whole request is in, so that the connection can serve
    // the next one (a player asks for many ranges). Any other request is answered at once; a
    // body it may bring is not read, and the connection closes after the answer.
    if (first && (verb == MHD_HTTP_METHOD_GET || verb == MHD_HTTP_METHOD_HEAD)) {
      *request_context = Mark(rejected ? rmRejectedLater : rmLater);
      return MHD_YES;
    }
    auto* server = static_cast<TFileServer*>(cls);
    const std::string path = url ? url : "";
    const std::string client = ClientAddress(connection);
    const bool raw_fine = !rejected;
    TFileServer::TAnswer answer = server->Answer(connection, path, verb, client, raw_fine);
    if (!answer.Response) return MHD_NO;  // out of memory: the connection is closed
    // These three headers go on every answer, errors included: nothing is cached, no page address
    // is passed on as a referrer, and browsers keep the declared content type.
    MHD_add_response_header(answer.Response.get(), "Cache-Control", "no-store");
    MHD_add_response_header(answer.Response.get(), "Referrer-Policy", "no-referrer");
    MHD_add_response_header(answer.Response.get(), "X-Content-Type-Options", "nosniff");
    // Each answered request is logged once, with the token masked by LoggedPath and, when one was
    // sent, the range in Note.
    server->Log("serve: " + client + " " + verb + " " + LoggedPath(path) + " " +
                std::to_string(answer.Status) + (answer.Note.empty() ? "" : " " + answer.Note));
    return MHD_queue_response(connection, answer.Status, answer.Response.get());
  }

  // Daemon messages are formatted into 512 bytes, so a longer one is cut; trailing line ends are
  // dropped to keep each message on one log line.
  static void Logger(void* cls, const char* fmt, va_list args) {
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, args);
    std::string line = text;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    static_cast<const TFileServer*>(cls)->Log("serve: " + line);
  }
};

// Stopping the daemon ends its thread and closes the listening socket; Stop() and the destructor
// do this through FDaemon.reset().
void TFileServer::DaemonDeleter::operator()(MHD_Daemon* daemon) const {
  MHD_stop_daemon(daemon);
}

// Each server gets a fresh token, so its addresses differ from any earlier server's.
// NewAccessToken throws when no random numbers are available, and the server is then not made.
TFileServer::TFileServer(TServeSettings settings, TLogEvent on_log)
    : FSettings(std::move(settings)),
      FOnLog(std::move(on_log)),
      FToken(NewAccessToken()),
      FGuesses(FSettings.MaxWrongGuesses, FSettings.GuessBlockTime),
      FLastRequest(Now()) {}

TFileServer::~TFileServer() {
  Stop();
}

// A running server is left as it is. The daemon listens on IPv4 only, on BindAddress or on every
// address; a BindAddress that is not dotted IPv4 fails before anything starts, with the reason in
// error.
bool TFileServer::Start(std::string& error) {
  if (FDaemon) return true;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(FSettings.Port);
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  if (!FSettings.BindAddress.empty() &&
      inet_pton(AF_INET, FSettings.BindAddress.c_str(), &address.sin_addr) != 1) {
    error = "Not an IPv4 address: " + FSettings.BindAddress;
    return false;
  }
  // IdleFor counts from this start, not from construction or from a request of an earlier run.
  FLastRequest = Now();
  FDaemon.reset(MHD_start_daemon(MHD_USE_AUTO_INTERNAL_THREAD | MHD_USE_ERROR_LOG, FSettings.Port,
                                 &TServerCallbacks::AcceptPolicy, this, &TServerCallbacks::Handle,
                                 this, MHD_OPTION_EXTERNAL_LOGGER, &TServerCallbacks::Logger, this,
                                 MHD_OPTION_SOCK_ADDR, reinterpret_cast<const sockaddr*>(&address),
                                 MHD_OPTION_CONNECTION_LIMIT, FSettings.MaxConnections,
                                 MHD_OPTION_PER_IP_CONNECTION_LIMIT,
                                 FSettings.MaxConnectionsPerAddress, MHD_OPTION_CONNECTION_TIMEOUT,
                                 FSettings.IdleTimeoutSeconds, MHD_OPTION_URI_LOG_CALLBACK,
                                 &TServerCallbacks::RawUri, this, MHD_OPTION_END));
  if (!FDaemon) {
    error = "Cannot listen on " +
            (FSettings.BindAddress.empty() ? "any address" : FSettings.BindAddress) + " port " +
            std::to_string(FSettings.Port) +
            " (the address is not this computer's, or the port is taken)";
    return false;
  }
  const MHD_DaemonInfo* info = MHD_get_daemon_info(FDaemon.get(), MHD_DAEMON_INFO_BIND_PORT);
  // The port actually bound, which differs from Port when Port is 0 and the system chooses one;
  // PageAddress uses it.
  FPort = info ? info->port : FSettings.Port;
  return true;
}

void TFileServer::Stop() {
  FDaemon.reset();
  FPort = 0;
}

std::string TFileServer::PageAddress(const std::string& host) const {
  return "http://" + host + ":" + std::to_string(FPort) + "/" + FToken + "/";
}

// The returned index is the N of /play/N, /save/N and /picture/N. The shown code only appends, so
// an index keeps naming the same file.
size_t TFileServer::AddFile(TServedFile file) {
  std::lock_guard lock(FLock);
  FFiles.push_back(std::move(file));
  return FFiles.size() - 1;
}

size_t TFileServer::FileCount() const {
  std::lock_guard lock(FLock);
  return FFiles.size();
}

// Hosts the page lists, each turned into a full page address by PageAddress when the page is
// built.
void TFileServer::SetOtherAddresses(std::vector<std::string> addresses) {
  std::lock_guard lock(FLock);
  FOtherAddresses = std::move(addresses);
}

// FLastRequest moves only on requests with the right token, so guesses and stray requests do not
// keep an idle server alive.
bool TFileServer::IdleFor(std::chrono::steady_clock::duration idle) const {
  return Now() - FLastRequest.load() >= idle.count();
}

void TFileServer::Log(const std::string& line) const {
  if (FOnLog) FOnLog(line);
}

TFileServer::TAnswer TFileServer::Answer(MHD_Connection* connection, const std::string& path,
                                         const std::string& method, const std::string& client,
                                         bool raw_path_fine) {
  const Clock::time_point now = Clock::now();
  if (FGuesses.Blocked(client, now)) {
    TAnswer a = Text(MHD_HTTP_TOO_MANY_REQUESTS, "Too many requests\n");
    if (a.Response) {
      // Retry-After gives the whole configured block time in seconds, not the time left of this
      // client's block.
      const auto seconds =
          std::chrono::duration_cast<std::chrono::seconds>(FSettings.GuessBlockTime).count();
      MHD_add_response_header(a.Response.get(), "Retry-After", std::to_string(seconds).c_str());
    }
    return a;
  }
  // 12 covers the request line's two spaces, "HTTP/1.1" and its CRLF; each header is then added by
  // AddHeaderSize.
  size_t header_bytes = path.size() + method.size() + 12;
  MHD_get_connection_values(connection, MHD_HEADER_KIND, &AddHeaderSize, &header_bytes);
  if (header_bytes > FSettings.MaxHeaderBytes)
    return Text(MHD_HTTP_REQUEST_HEADER_FIELDS_TOO_LARGE, "Request header too large\n");

  // "/TOKEN/rest": the token is compared in constant time; a wrong one that has the token's form
  // is a guess and counts against the address (other paths, such as a browser's icon requests,
  // cannot be right and do not count).
  if (path.size() < 2 || path[0] != '/') return NotFound();
  const size_t slash = path.find('/', 1);
  // candidate is the first segment: "abc" for "/abc/play/1", and the whole rest for "/abc".
  const std::string_view candidate =
      std::string_view(path).substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
  if (!TokensEqual(FToken, candidate) || slash == std::string::npos) {
    // A correct token without the trailing slash is not counted, since candidate then equals
    // FToken.
    if (IsTokenShaped(candidate) && candidate != FToken) FGuesses.WrongGuess(client, now);
    return NotFound();
  }
  // Counts as activity for IdleFor even when the rest of the request then fails.
  FLastRequest = Now();
  // A path that held an escape, a query or another character outside the address alphabet gets Not
  // found, even when its decoded form would match a route.
  if (!raw_path_fine) return NotFound();
  const TRoute route = ParseRoute(std::string_view(path).substr(slash + 1));
  if (route.Kind == TRoute::rtNone) return NotFound();
  // The method is checked after the route, so an unknown path answers 404, and only real addresses
  // answer 405 with an Allow header.
  if (method != MHD_HTTP_METHOD_GET && method != MHD_HTTP_METHOD_HEAD) {
    TAnswer a = Text(MHD_HTTP_METHOD_NOT_ALLOWED, "Method not allowed\n");
    if (a.Response) MHD_add_response_header(a.Response.get(), "Allow", "GET, HEAD");
    return a;
  }
  switch (route.Kind) {
    case TRoute::rtPage:
      return PageAnswer();
    case TRoute::rtPlay:
      return FileAnswer(connection, route.Number, false);
    case TRoute::rtSave:
      return FileAnswer(connection, route.Number, true);
    case TRoute::rtPicture:
      return PictureAnswer(route.Number);
    case TRoute::rtNone:
      break;
  }
  return NotFound();
}

// The list is copied under FLock but the page is rendered outside it, so building the page does
// not hold up AddFile or other requests.
TFileServer::TAnswer TFileServer::PageAnswer() {
  std::vector<TPageEntry> entries;
  std::vector<std::string> others;
  {
    std::lock_guard lock(FLock);
    for (size_t i = 0; i < FFiles.size(); ++i) {
      const TServedFile& f = FFiles[i];
      TPageEntry e{i, f.Name, 0, f.DurationUs, !f.Picture.empty(), false};
      struct stat st {};
      // A file is listed as available, with its size, only while a regular file exists at its
      // path; otherwise Size stays 0 and Available false.
      if (::stat(f.Path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        e.Available = true;
        e.Size = static_cast<uint64_t>(st.st_size);
      }
      entries.push_back(std::move(e));
    }
    for (const std::string& host : FOtherAddresses) others.push_back(PageAddress(host));
  }
  const std::string page = PhonePage(entries, others);
  TAnswer a;
  a.Status = MHD_HTTP_OK;
  a.Response.reset(MHD_create_response_from_buffer(page.size(), const_cast<char*>(page.data()),
                                                   MHD_RESPMEM_MUST_COPY));
  if (a.Response) {
    MHD_add_response_header(a.Response.get(), MHD_HTTP_HEADER_CONTENT_TYPE,
                            "text/html; charset=utf-8");
    // The page may load no scripts, fonts or frames. It takes images only from this server or
    // data: addresses, media only from this server, and styles only inline, and it submits no
    // forms.
    MHD_add_response_header(a.Response.get(), "Content-Security-Policy",
                            "default-src 'none'; img-src 'self' data:; media-src 'self'; "
                            "style-src 'unsafe-inline'; form-action 'none'; base-uri 'none'");
  }
  return a;
}

// The picture bytes are copied under FLock and sent as JPEG; a file without a picture, or a number
// beyond the list, is Not found.
TFileServer::TAnswer TFileServer::PictureAnswer(size_t number) {
  std::string picture;
  {
    std::lock_guard lock(FLock);
    if (number < FFiles.size()) picture = FFiles[number].Picture;
  }
  if (picture.empty()) return NotFound();
  TAnswer a;
  a.Status = MHD_HTTP_OK;
  a.Response.reset(MHD_create_response_from_buffer(
      picture.size(), const_cast<char*>(picture.data()), MHD_RESPMEM_MUST_COPY));
  if (a.Response)
    MHD_add_response_header(a.Response.get(), MHD_HTTP_HEADER_CONTENT_TYPE, "image/jpeg");
  return a;
}

// Opens the file anew for every request, so a file replaced or removed since it was added is
// served as it now is, or answers Not found.
TFileServer::TAnswer TFileServer::FileAnswer(MHD_Connection* connection, size_t number,
                                             bool attachment) {
  std::string path, name;
  {
    std::lock_guard lock(FLock);
    if (number >= FFiles.size()) return NotFound();
    path = FFiles[number].Path;
    name = FFiles[number].Name;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return NotFound();
  struct stat st {};
  // Size and type come from the open descriptor, so they belong to the same file that will be read
  // even if the path changes meanwhile.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return NotFound();
  }
  const auto size = static_cast<uint64_t>(st.st_size);
  // Without a Range header the whole file is sent with 200.
  const char* header = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Range");
  const TByteRange range =
      ParseByteRange(header ? std::optional<std::string_view>(header) : std::nullopt, size);
  TAnswer a;
  if (range.Kind == TByteRange::brUnsatisfiable) {
    ::close(fd);
    a.Status = MHD_HTTP_RANGE_NOT_SATISFIABLE;
    a.Response.reset(MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT));
    a.Note = ContentRange(range, size);
    if (a.Response)
      MHD_add_response_header(a.Response.get(), MHD_HTTP_HEADER_CONTENT_RANGE, a.Note.c_str());
    return a;
  }
  // For size 1000 and "bytes=200-", offset is 200 and length 800; the whole file is offset 0 and
  // length 1000.
  const bool partial = range.Kind == TByteRange::brPartial;
  const uint64_t offset = partial ? range.First : 0;
  const uint64_t length = partial ? range.Length() : size;
  // The response owns the descriptor from here and closes it when it is done.
  a.Response.reset(MHD_create_response_from_fd_at_offset64(length, fd, offset));
  // Without a response the descriptor is still this code's to close, and the null Response makes
  // Handle close the connection.
  if (!a.Response) {
    ::close(fd);
    return a;
  }
  a.Status = partial ? MHD_HTTP_PARTIAL_CONTENT : MHD_HTTP_OK;
  MHD_add_response_header(a.Response.get(), MHD_HTTP_HEADER_CONTENT_TYPE, "video/mp4");
  MHD_add_response_header(a.Response.get(), MHD_HTTP_HEADER_ACCEPT_RANGES, "bytes");
  if (partial) {
    a.Note = ContentRange(range, size);
    MHD_add_response_header(a.Response.get(), MHD_HTTP_HEADER_CONTENT_RANGE, a.Note.c_str());
  }
  // Only the save route adds a download name; the play route sends none.
  if (attachment)
    MHD_add_response_header(a.Response.get(), MHD_HTTP_HEADER_CONTENT_DISPOSITION,
                            AttachmentHeader(name).c_str());
  return a;
}

}  // namespace trelvix::serve
