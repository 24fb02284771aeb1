/*
 * Wraps one libcurl easy handle so that each Fetch resets its options, sends the request with the
 * path untouched, no proxy and no signals, and gathers status, lower-cased headers, body size and
 * connection count into a TFetchResult. OnBody and OnHeader are the write and header callbacks.
 * Both receive a Transfer that points at the caller's options and at the result being filled, and
 * both live on Fetch's stack while curl_easy_perform runs. Reusing one TCurl lets libcurl keep its
 * connection between calls, while the free Fetch builds a fresh handle every time.
 */
#include "serve/http_fetch.h"

#include <algorithm>
#include <cctype>
#include <mutex>

namespace trelvix::test {
namespace {

// Lets a unique_ptr free a whole header list at once with curl_slist_free_all.
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

struct Transfer {
  const TFetchOptions* options;
  TFetchResult* result;
};

// Every piece is counted in BodyBytes, even when a Sink takes it; returning a count other than n,
// here 0, makes libcurl abort the transfer with a write error.
size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  t->result->BodyBytes += n;
  if (t->options->Sink) return t->options->Sink(data, n) ? n : 0;
  t->result->Body.append(data, n);
  return n;
}

// Called once per header line, the status line and the blank end line included; lines without a
// colon are skipped, so "Content-Type: text/html\r\n" becomes "content-type" → "text/html", and a
// repeated name keeps its last value.
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::string line(data, size * count);
  const size_t colon = line.find(':');
  if (colon != std::string::npos) {
    std::string name = line.substr(0, colon);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::string value = line.substr(colon + 1);
    while (!value.empty() && std::isspace(static_cast<unsigned char>(value.front())))
      value.erase(0, 1);
    while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back())))
      value.pop_back();
    t->result->Headers[name] = value;
  }
  // The whole size must be returned, or libcurl fails the transfer.
  return size * count;
}

}  // namespace

TCurl::TCurl() {
  static std::once_flag once;
  // Global initialisation runs once per process, however many TCurl objects are made and from
  // whichever threads.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  FEasy.reset(curl_easy_init());
}

TCurl::~TCurl() = default;

TFetchResult TCurl::Fetch(const std::string& url, const TFetchOptions& options) {
  TFetchResult result;
  Transfer transfer{&options, &result};
  CURL* c = FEasy.get();
  // Clears the options of the previous Fetch, such as NOBODY or a custom method, while libcurl
  // keeps its open connections.
  curl_easy_reset(c);
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PATH_AS_IS, 1L);  // send "..", "//" as written
  // An empty proxy string stops libcurl from taking a proxy from the environment.
  curl_easy_setopt(c, CURLOPT_PROXY, "");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, options.TimeoutMs);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &OnHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
  // HEAD needs NOBODY so libcurl does not wait for a body; any other method but GET is sent as
  // written.
  if (options.Method == "HEAD")
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  else if (options.Method != "GET")
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, options.Method.c_str());
  if (!options.SourceAddress.empty())
    curl_easy_setopt(c, CURLOPT_INTERFACE, options.SourceAddress.c_str());
  std::unique_ptr<curl_slist, ListDeleter> headers;
  for (const std::string& h : options.Headers) {
    curl_slist* longer = curl_slist_append(headers.get(), h.c_str());
    if (longer) {
      (void)headers.release();
      headers.reset(longer);
    }
  }
  if (headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  result.Code = curl_easy_perform(c);
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &result.Status);
  curl_easy_getinfo(c, CURLINFO_NUM_CONNECTS, &result.NewConnections);
  // Detaches the list before `headers` frees it on return, so the reused handle holds no dangling
  // pointer.
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
  return result;
}

// Nothing is shared with other calls: the handle and its connection end with this call.
TFetchResult Fetch(const std::string& url, const TFetchOptions& options) {
  TCurl curl;
  return curl.Fetch(url, options);
}

}  // namespace trelvix::test
