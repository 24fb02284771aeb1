// The file server against a real HTTP client (libcurl) on 127.0.0.1: the page and the files with
// the token, 404 for everything else, the methods, ranges, large and many downloads, slow
// clients, long headers, markup in names, wrong guesses, vanished files and the log.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>
#include <thread>

#include "fixtures/fixtures.h"
#include "serve/file_server.h"
#include "serve/http_fetch.h"
#include "support/temp_dir.h"

namespace trelvix::serve {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::Fetch;
using test::TFetchOptions;
using test::TFetchResult;

// Each test gets a fresh temporary directory holding a 300,000-byte random movie.mp4, with its
// bytes kept in movie_bytes_ for comparison.
class FileServer : public ::testing::Test {
 protected:
  void SetUp() override {
    movie_ = dir_.File("movie.mp4");
    // Seed 7 makes the content repeatable between runs.
    fixtures::MakeRandomFile(movie_, 300'000, 7);
    movie_bytes_ = test::ReadFile(movie_);
  }

  // Starts a server on 127.0.0.1 serving movie.mp4 as number 0.
  void StartServer(TServeSettings settings = {}) {
    // Overrides any address in `settings`, so every test server listens only on loopback.
    settings.BindAddress = "127.0.0.1";
    // The log callback appends under log_lock_ because Log() copies the vector from the test
    // thread while the server is running.
    server_ = std::make_unique<TFileServer>(settings, [this](const std::string& line) {
      std::lock_guard lock(log_lock_);
      log_.push_back(line);
    });
    // The third value 95,000,000 is shown on the page as 1:35 (95 s), and the 300,000-byte size as
    // "300.0 KB" (1,000 bytes to the KB).
    server_->AddFile({movie_, "Holiday.mp4", 95'000'000, "JPEG picture bytes"});
    std::string error;
    ASSERT_TRUE(server_->Start(error)) << error;
    // A nonzero port after Start shows the server has a real listening port.
    ASSERT_NE(server_->Port(), 0);
  }

  std::string Origin(const std::string& host = "127.0.0.1") const {
    return "http://" + host + ":" + std::to_string(server_->Port());
  }
  std::string Page() const { return server_->PageAddress("127.0.0.1"); }

  // Returns a copy taken under the lock, so callers never read log_ while it is being appended to.
  std::vector<std::string> Log() {
    std::lock_guard lock(log_lock_);
    return log_;
  }

  test::TempDir dir_;
  std::string movie_;
  std::string movie_bytes_;
  std::mutex log_lock_;
  std::vector<std::string> log_;
  // Last: stopped before the log it writes to goes.
  std::unique_ptr<TFileServer> server_;
};

TEST_F(FileServer, ServesThePageAndTheFilesWithTheToken) {
  StartServer();
  const std::string page_address = Page();
  // The page lives at origin, then the token, then a slash; play/, save/ and picture/ hang under
  // it.
  EXPECT_EQ(page_address, Origin() + "/" + server_->Token() + "/");

  const TFetchResult page = Fetch(page_address);
  ASSERT_EQ(page.Code, CURLE_OK) << curl_easy_strerror(page.Code);
  EXPECT_EQ(page.Status, 200);
  EXPECT_EQ(page.Header("content-type"), "text/html; charset=utf-8");
  EXPECT_NE(page.Body.find("Holiday.mp4"), std::string::npos);
  EXPECT_NE(page.Body.find("300.0 KB, 1:35"), std::string::npos);

  const TFetchResult play = Fetch(page_address + "play/0");
  EXPECT_EQ(play.Status, 200);
  EXPECT_EQ(play.Header("content-type"), "video/mp4");
  EXPECT_EQ(play.Header("accept-ranges"), "bytes");
  // Only save/ asks the browser to download. play/ has no Content-Disposition so the player can
  // show the video inline.
  EXPECT_EQ(play.Header("content-disposition"), "");
  EXPECT_TRUE(play.Body == movie_bytes_) << "the file's bytes, unchanged";

  const TFetchResult save = Fetch(page_address + "save/0");
  EXPECT_EQ(save.Status, 200);
  EXPECT_EQ(save.Header("content-disposition"),
            "attachment; filename=\"Holiday.mp4\"; filename*=UTF-8''Holiday.mp4");
  EXPECT_TRUE(save.Body == movie_bytes_);

  const TFetchResult picture = Fetch(page_address + "picture/0");
  EXPECT_EQ(picture.Status, 200);
  EXPECT_EQ(picture.Header("content-type"), "image/jpeg");
  EXPECT_EQ(picture.Body, "JPEG picture bytes");

  // HEAD reports the full length but must carry no body bytes.
  const TFetchResult head = Fetch(page_address + "play/0", {.Method = "HEAD"});
  EXPECT_EQ(head.Status, 200);
  EXPECT_EQ(head.Header("content-length"), std::to_string(movie_bytes_.size()));
  EXPECT_EQ(head.BodyBytes, 0u);

  // A player asks for many pieces: one connection carries them one after another.
  test::TCurl player;
  const char* const ranges[] = {"bytes=0-1", "bytes=1000-", "bytes=-100"};
  for (size_t i = 0; i < std::size(ranges); ++i) {
    const TFetchResult r =
        player.Fetch(page_address + "play/0", {.Headers = {std::string("Range: ") + ranges[i]}});
    EXPECT_EQ(r.Status, 206);
    // Only the first request opens a connection; the other two reuse it. This means each partial
    // answer must leave the connection usable.
    EXPECT_EQ(r.NewConnections, i == 0 ? 1 : 0) << ranges[i];
  }
}

TEST_F(FileServer, AnythingButTheTokensAddressesGivesNotFoundWithoutDetail) {
  StartServer();
  const std::string t = server_->Token();
  // 32 hex characters, the same shape as a token. The assert guards against the real token
  // happening to equal it.
  const std::string wrong = "0123456789abcdef0123456789abcdef";
  ASSERT_NE(t, wrong);
  // Near misses of every kind are tested: short or long tokens, wrong numbers, leading zeros,
  // signs, hex, case, dot segments, percent-encoding, queries, doubled slashes and raw file paths.
  // The server must not decode or normalise any of them into a served address.
  const std::string paths[] = {
      "/",
      "/" + t,
      "/" + wrong + "/",
      "/" + wrong + "/play/0",
      "/" + t.substr(0, 31) + "/play/0",
      "/" + t + "x/play/0",
      "/" + t + "/play/1",
      "/" + t + "/play/00",
      "/" + t + "/play/-1",
      "/" + t + "/play/0x1",
      "/" + t + "/play/0/",
      "/" + t + "/PLAY/0",
      "/" + t + "/save/99999999999",
      "/" + t + "/picture/1",
      "/" + t + "/../" + t + "/play/0",
      "/" + t + "/play/../play/0",
      "/" + t + "/./play/0",
      "/" + t + "/play%2F0",
      "/" + t + "%2Fplay%2F0",
      "/" + t + "/%2e%2e/" + t + "/play/0",
      "/" + t + "/play/%30",
      "/" + t + "/play/0?download=1",
      "/" + t + "//etc/passwd",
      "/" + t + "/play//etc/passwd",
      "/" + t + movie_,
      "/" + t + "/" + movie_,
      "/etc/passwd",
      "//etc/passwd",
      "/..%2f..%2fetc%2fpasswd",
      "/favicon.ico",
  };
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    const TFetchResult r = Fetch(Origin() + path);
    ASSERT_EQ(r.Code, CURLE_OK) << curl_easy_strerror(r.Code);
    EXPECT_EQ(r.Status, 404);
    // The body is exactly this text, so nothing tells a wrong token apart from a wrong path.
    EXPECT_EQ(r.Body, "Not found\n");
  }
}

TEST_F(FileServer, AnswersOnlyGetAndHead) {
  StartServer();
  for (const char* method : {"POST", "PUT", "DELETE", "OPTIONS", "PATCH"}) {
    SCOPED_TRACE(method);
    const TFetchResult r = Fetch(Page() + "play/0", {.Method = method});
    EXPECT_EQ(r.Status, 405);
    EXPECT_EQ(r.Header("allow"), "GET, HEAD");
    // Without the token even a wrong method gets 404 rather than 405.
    EXPECT_EQ(Fetch(Origin() + "/favicon.ico", {.Method = method}).Status, 404)
        << "without the token nothing tells what the server answers";
  }
}

TEST_F(FileServer, AnswersEachRangeForm) {
  StartServer();
  const uint64_t size = movie_bytes_.size();
  struct Case {
    std::string range;
    long status;
    uint64_t first;
    uint64_t length;
  };
  const Case cases[] = {
      {"bytes=0-99", 206, 0, 100},
      {"bytes=1000-", 206, 1000, size - 1000},
      {"bytes=-500", 206, size - 500, 500},
      {"bytes=" + std::to_string(size - 1) + "-", 206, size - 1, 1},
      {"bytes=0-1,10-20", 200, 0, size},
      {"bytes=" + std::to_string(size) + "-", 416, 0, 0},
      {"bytes=-0", 416, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.range);
    for (const char* method : {"GET", "HEAD"}) {
      SCOPED_TRACE(method);
      const TFetchResult r =
          Fetch(Page() + "play/0", {.Method = method, .Headers = {"Range: " + c.range}});
      ASSERT_EQ(r.Code, CURLE_OK) << curl_easy_strerror(r.Code);
      EXPECT_EQ(r.Status, c.status);
      // A 416 answer is checked only for its Content-Range, which holds the size and no bytes.
      if (c.status == 416) {
        EXPECT_EQ(r.Header("content-range"), "bytes */" + std::to_string(size));
        continue;
      }
      EXPECT_EQ(r.Header("content-length"), std::to_string(c.length));
      if (c.status == 206) {
        EXPECT_EQ(r.Header("content-range"), "bytes " + std::to_string(c.first) + "-" +
                                                 std::to_string(c.first + c.length - 1) + "/" +
                                                 std::to_string(size));
      }
      if (std::string(method) == "GET") {
        EXPECT_TRUE(r.Body == movie_bytes_.substr(c.first, c.length));
      } else {
        EXPECT_EQ(r.BodyBytes, 0u);
      }
    }
  }
}

// Compares what arrives with the file's bytes from `offset` on, without holding either whole.
class TFileCompare {
 public:
  // Opens the file read-only. Each chunk is compared against the same bytes read with pread at
  // offset_ plus the count received so far.
  TFileCompare(const std::string& path, uint64_t offset)
      : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)), offset_(offset) {}
  ~TFileCompare() {
    if (fd_ >= 0) ::close(fd_);
  }
  // Once a chunk differs or cannot be read, same_ stays false for good. The return value is what
  // the Sink callbacks pass back.
  bool Take(const char* data, size_t size) {
    buffer_.resize(size);
    if (::pread(fd_, buffer_.data(), size, static_cast<off_t>(offset_ + received_)) !=
            static_cast<ssize_t>(size) ||
        std::memcmp(buffer_.data(), data, size) != 0)
      same_ = false;
    // The count still advances after a mismatch, so Received() reports every byte that arrived.
    received_ += size;
    return same_;
  }
  bool Same() const { return same_; }
  uint64_t Received() const { return received_; }

 private:
  int fd_;
  uint64_t offset_;
  uint64_t received_ = 0;
  bool same_ = true;
  std::vector<char> buffer_;
};

// A large file made quickly: mostly a hole, with seeded random blocks at its start, middle and
// end and every 4 MiB, so that a byte sent from a wrong offset shows.
void MakeSparseFile(const std::string& path, uint64_t size) {
  // The file's bytes are left out of memory because it is large.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  // ftruncate sets the full size at once; the unwritten parts read as zeros.
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
  // The fixed seed 29 makes the same file each run.
  std::mt19937_64 random(29);
  std::vector<uint64_t> block;
  const auto write_random = [&](uint64_t at, uint64_t length) {
    // Clamps a block that would pass the end of the file.
    length = std::min(length, size - at);
    // Rounds up to whole 8-byte words. For 65,536 bytes that is 8,193 words, of which only the
    // first 65,536 bytes are written.
    block.resize(length / 8 + 1);
    for (uint64_t& v : block) v = random();
    ASSERT_EQ(::pwrite(fd, block.data(), length, static_cast<off_t>(at)),
              static_cast<ssize_t>(length));
  };
  constexpr uint64_t kMiB = 1024 * 1024;
  write_random(0, kMiB);
  write_random(size / 2 - kMiB, 2 * kMiB);
  write_random(size - kMiB, kMiB);
  // Each 64 KiB block starts 1,000 bytes before a 4 MiB boundary, so it straddles it. For 100 MiB
  // that means boundaries 4, 8 and so on up to 96 MiB: 24 blocks.
  for (uint64_t at = 4 * kMiB; at < size; at += 4 * kMiB) write_random(at - 1000, 64 * 1024);
  ::close(fd);
}

TEST_F(FileServer, LargeFileArrivesIdenticalWholeAndInRanges) {
  const std::string big = dir_.File("big.mp4");
  constexpr uint64_t kSize = 100ull * 1024 * 1024;
  MakeSparseFile(big, kSize);
  StartServer();
  // AddFile returns the new file's number, which goes into its address. Here there is no picture.
  const size_t n = server_->AddFile({big, "Big.mp4", -1, {}});
  const std::string url = Page() + "play/" + std::to_string(n);

  {
    TFileCompare compare(big, 0);
    // The Sink compares bytes as they arrive instead of holding 100 MiB in the result.
    const TFetchResult whole = Fetch(
        url,
        {.TimeoutMs = 120000, .Sink = [&](const char* d, size_t s) { return compare.Take(d, s); }});
    ASSERT_EQ(whole.Code, CURLE_OK) << curl_easy_strerror(whole.Code);
    EXPECT_EQ(whole.Status, 200);
    EXPECT_TRUE(compare.Same());
    EXPECT_EQ(compare.Received(), kSize);
  }
  const std::pair<uint64_t, uint64_t> ranges[] = {
      {0, 1}, {4096, 65536}, {kSize / 2 - 3, 10'000'001}, {kSize - 12345, 12345}};
  // One handle is reused for all ranges, so each range also follows earlier answers on the same
  // connection.
  test::TCurl curl;
  for (const auto& [first, length] : ranges) {
    SCOPED_TRACE(first);
    TFileCompare compare(big, first);
    const TFetchResult part =
        curl.Fetch(url, {.Headers = {"Range: bytes=" + std::to_string(first) + "-" +
                                     std::to_string(first + length - 1)},
                         .TimeoutMs = 120000,
                         .Sink = [&](const char* d, size_t s) { return compare.Take(d, s); }});
    ASSERT_EQ(part.Code, CURLE_OK) << curl_easy_strerror(part.Code);
    EXPECT_EQ(part.Status, 206);
    EXPECT_TRUE(compare.Same());
    EXPECT_EQ(compare.Received(), length);
  }
}

TEST_F(FileServer, SixtyFourDownloadsEightAtATimeArriveIntact) {
  StartServer();
  std::vector<std::string> contents = {movie_bytes_};
  for (int i = 1; i < 4; ++i) {
    const std::string path = dir_.File("clip" + std::to_string(i) + ".mp4");
    // Sizes are 200,000, 400,000 and 600,000 bytes, each with its own seed.
    fixtures::MakeRandomFile(path, 200'000 * i, 100 + i);
    contents.push_back(test::ReadFile(path));
    // Numbers are handed out in order after movie.mp4's 0, so file i gets number i.
    ASSERT_EQ(server_->AddFile({path, "clip.mp4", -1, {}}), static_cast<size_t>(i));
  }
  std::atomic<int> intact{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < 8; ++c) {
    clients.emplace_back([&, c] {
      test::TCurl curl;  // one connection per client, kept between its downloads
      for (int k = 0; k < 8; ++k) {
        // Client c starts at file c % 4 and cycles through all four twice, giving 8 clients × 8
        // downloads = 64.
        const size_t file = static_cast<size_t>((c + k) % 4);
        const TFetchResult r = curl.Fetch(Page() + "play/" + std::to_string(file));
        // A download counts only if the transfer succeeded, the status was 200 and the bytes match
        // the file exactly.
        if (r.Code == CURLE_OK && r.Status == 200 && r.Body == contents[file]) ++intact;
      }
    });
  }
  for (std::thread& t : clients) t.join();
  EXPECT_EQ(intact.load(), 64);
}

// A TCP connection from `source` that sends the start of a request and never finishes it.
class THalfRequest {
 public:
  // Binding to `source` before connecting makes the server see that address. Any 127.x.x.x address
  // reaches the loopback listener on Linux.
  THalfRequest(const char* source, uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, source, &local.sin_addr);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd_, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0)
      return;
    // The request has no blank line ending its headers, so the server can only wait for more.
    static constexpr char kHalf[] = "GET / HTTP/1.1\r\nHost: phone\r\nUser-Agent: sl";
    // MSG_NOSIGNAL turns a closed connection into an error result instead of SIGPIPE.
    connected_ = ::send(fd_, kHalf, sizeof kHalf - 1, MSG_NOSIGNAL) > 0;
  }
  ~THalfRequest() { ::close(fd_); }
  bool Connected() const { return connected_; }
  // True when the server closes the connection within `limit`.
  bool ClosedWithin(std::chrono::milliseconds limit) {
    // Splits milliseconds into seconds and microseconds; for example, 5000 ms becomes 5 s and 0
    // µs.
    timeval tv{static_cast<time_t>(limit.count() / 1000),
               static_cast<suseconds_t>(limit.count() % 1000 * 1000)};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char c;
    const ssize_t n = ::recv(fd_, &c, 1, 0);
    // Only an orderly close or a reset counts. A receive timeout returns -1 with a different
    // errno, which gives false.
    return n == 0 || (n < 0 && errno == ECONNRESET);
  }

 private:
  int fd_;
  bool connected_ = false;
};

TEST_F(FileServer, SlowClientsOfOneAddressDoNotHoldUpAnother) {
  StartServer();
  std::vector<std::unique_ptr<THalfRequest>> slow;
  for (int i = 0; i < 50; ++i)
    slow.push_back(std::make_unique<THalfRequest>("127.0.0.1", server_->Port()));
  ASSERT_TRUE(slow.front()->Connected());
  std::this_thread::sleep_for(200ms);  // the server has seen them all

  const auto start = Clock::now();
  const TFetchResult r = Fetch(Page(), {.SourceAddress = "127.0.0.2", .TimeoutMs = 5000});
  const auto took = Clock::now() - start;
  ASSERT_EQ(r.Code, CURLE_OK) << curl_easy_strerror(r.Code);
  EXPECT_EQ(r.Status, 200);
  EXPECT_LT(took, 2s);
}

TEST_F(FileServer, LimitsConnectionsPerAddressAndInAll) {
  TServeSettings settings;
  // The limits are 4 connections in all and 2 from any one address.
  settings.MaxConnections = 4;
  settings.MaxConnectionsPerAddress = 2;
  StartServer(settings);
  std::vector<std::unique_ptr<THalfRequest>> held;
  for (const char* source : {"127.0.0.1", "127.0.0.1"})
    held.push_back(std::make_unique<THalfRequest>(source, server_->Port()));
  std::this_thread::sleep_for(100ms);
  EXPECT_NE(Fetch(Page(), {.TimeoutMs = 3000}).Code, CURLE_OK) << "a third from one address";
  EXPECT_EQ(Fetch(Page(), {.SourceAddress = "127.0.0.2"}).Status, 200) << "another address";

  for (const char* source : {"127.0.0.2", "127.0.0.2"})
    held.push_back(std::make_unique<THalfRequest>(source, server_->Port()));
  std::this_thread::sleep_for(100ms);
  // Over the limit in all a connection waits unanswered (not accepted) until one goes.
  EXPECT_NE(Fetch(Page(), {.SourceAddress = "127.0.0.3", .TimeoutMs = 1000}).Code, CURLE_OK)
      << "a fifth in all";
  // Destroying the last THalfRequest closes its socket, which frees one place in the total.
  held.pop_back();
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(Fetch(Page(), {.SourceAddress = "127.0.0.3"}).Status, 200) << "once one has gone";
}

TEST_F(FileServer, ClosesAnIdleConnection) {
  TServeSettings settings;
  // A 1-second idle limit with a 5-second wait leaves room for slow timing.
  settings.IdleTimeoutSeconds = 1;
  StartServer(settings);
  THalfRequest slow("127.0.0.1", server_->Port());
  ASSERT_TRUE(slow.Connected());
  EXPECT_TRUE(slow.ClosedWithin(5000ms));
}

TEST_F(FileServer, RefusesOverLongHeaders) {
  StartServer();
  const TFetchResult fine =
      Fetch(Page() + "play/0", {.Headers = {"X-Padding: " + std::string(4000, 'a')}});
  EXPECT_EQ(fine.Status, 200);
  const TFetchResult longer =
      Fetch(Page() + "play/0", {.Headers = {"X-Padding: " + std::string(9000, 'a')}});
  EXPECT_EQ(longer.Status, 431);
  EXPECT_EQ(longer.Body.find("aaaa"), std::string::npos) << "the header is not echoed";
  std::vector<std::string> many;
  // Forty headers of about 3,000 bytes each make roughly 120,000 bytes. The server may answer 431
  // or simply drop the connection.
  for (int i = 0; i < 40; ++i)
    many.push_back("X-H" + std::to_string(i) + ": " + std::string(3000, 'b'));
  const TFetchResult huge = Fetch(Page() + "play/0", {.Headers = many});
  EXPECT_TRUE(huge.Code != CURLE_OK || huge.Status == 431)
      << "status " << huge.Status << ": refused or the connection closed";
}

TEST_F(FileServer, NameWithMarkupIsEscapedOnThePageAndInTheDownload) {
  StartServer();
  // The same file is added again under a display name full of markup.
  const size_t n = server_->AddFile({movie_, "<script>alert(\"x\")</script> & 'é'.mp4", -1, {}});
  const TFetchResult page = Fetch(Page());
  EXPECT_EQ(page.Body.find("<script"), std::string::npos);
  EXPECT_NE(
      page.Body.find("&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt; &amp; &#39;é&#39;.mp4"),
      std::string::npos);
  const TFetchResult save = Fetch(Page() + "save/" + std::to_string(n));
  // In the quoted filename, the double quotes and the two UTF-8 bytes of é become '_'. filename*
  // percent-encodes the UTF-8 bytes, with é as %C3%A9.
  EXPECT_EQ(
      save.Header("content-disposition"),
      "attachment; filename=\"<script>alert(_x_)</script> & '__'.mp4\"; "
      "filename*=UTF-8''%3Cscript%3Ealert%28%22x%22%29%3C%2Fscript%3E%20%26%20%27%C3%A9%27.mp4");
}

TEST_F(FileServer, TooManyWrongGuessesBlockTheAddressForAWhile) {
  TServeSettings settings;
  settings.MaxWrongGuesses = 3;
  settings.GuessBlockTime = 2000ms;
  StartServer(settings);
  // "/favicon.ico" cannot be a token, so ten of them count as no guess and leave the address
  // unblocked.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(Fetch(Origin() + "/favicon.ico").Status, 404);
  EXPECT_EQ(Fetch(Page()).Status, 200) << "requests that cannot be the token are no guesses";
  // Three token-shaped misses reach MaxWrongGuesses, and the fourth request is blocked.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(Fetch(Origin() + "/ffffffffffffffffffffffffffffffff/").Status, 404);
  const TFetchResult blocked = Fetch(Page());
  EXPECT_EQ(blocked.Status, 429) << "even with the right token";
  // Retry-After gives the 2,000 ms block in whole seconds.
  EXPECT_EQ(blocked.Header("retry-after"), "2");
  EXPECT_EQ(Fetch(Page(), {.SourceAddress = "127.0.0.2"}).Status, 200) << "other addresses";
  // Waits slightly longer than the block before the address works again.
  std::this_thread::sleep_for(2100ms);
  EXPECT_EQ(Fetch(Page()).Status, 200) << "after the block";
}

TEST_F(FileServer, AFileThatVanishedGivesNotFound) {
  StartServer();
  ASSERT_EQ(Fetch(Page() + "play/0").Status, 200);
  std::filesystem::remove(movie_);
  EXPECT_EQ(Fetch(Page() + "play/0").Status, 404);
  EXPECT_EQ(Fetch(Page() + "save/0").Status, 404);
  // The page stays up and marks the vanished file instead of failing.
  EXPECT_NE(Fetch(Page()).Body.find("No longer available"), std::string::npos);
}

TEST_F(FileServer, LogsEachRequestWithTheTokenMasked) {
  StartServer();
  Fetch(Page() + "play/0", {.Headers = {"Range: bytes=0-9"}});
  // This near-miss of the token is also logged in masked form, as the expected lines show.
  Fetch(Origin() + "/" + server_->Token() + "x/");
  const std::vector<std::string> log = Log();
  ASSERT_EQ(log.size(), 2u) << ::testing::PrintToString(log);
  // Each line has the client, method, masked path and status, plus the range for 206.
  EXPECT_EQ(log[0], "serve: 127.0.0.1 GET /[token]/play/0 206 bytes 0-9/300000");
  EXPECT_EQ(log[1], "serve: 127.0.0.1 GET /[token]/ 404");
  for (const std::string& line : log) EXPECT_EQ(line.find(server_->Token()), std::string::npos);
}

TEST_F(FileServer, IdleTimeCountsOnlyRequestsWithTheToken) {
  StartServer();
  ASSERT_EQ(Fetch(Page()).Status, 200);
  EXPECT_FALSE(server_->IdleFor(1s));
  std::this_thread::sleep_for(500ms);
  // A request without the token comes 500 ms after the last real one and does not reset the idle
  // time.
  Fetch(Origin() + "/favicon.ico");
  std::this_thread::sleep_for(600ms);
  // By now 1.1 s have passed since the last request with the token.
  EXPECT_TRUE(server_->IdleFor(1s)) << "a request without the token does not count";
  ASSERT_EQ(Fetch(Page()).Status, 200);
  EXPECT_FALSE(server_->IdleFor(1s));
}

TEST_F(FileServer, StopsAndStartsOnTheSamePortWithANewServer) {
  StartServer();
  const uint16_t port = server_->Port();
  server_->Stop();
  EXPECT_FALSE(server_->Running());
  EXPECT_NE(Fetch("http://127.0.0.1:" + std::to_string(port) + "/", {.TimeoutMs = 2000}).Code,
            CURLE_OK);
  TServeSettings taken;
  taken.BindAddress = "127.0.0.1";
  taken.Port = port;
  // Two servers are given the same fixed port; only the first to start gets it.
  TFileServer first(taken), second(taken);
  std::string error;
  ASSERT_TRUE(first.Start(error)) << error;
  EXPECT_FALSE(second.Start(error)) << "the port is taken";
  // The failure message names the port that was taken.
  EXPECT_NE(error.find(std::to_string(port)), std::string::npos);
  // Each server makes its own token.
  EXPECT_NE(first.Token(), second.Token());
}

}  // namespace
}  // namespace trelvix::serve
