// A libcurl client for the server tests: one easy handle that keeps its connection between
// requests, the status, headers and body of each answer, paths sent exactly as written.
#pragma once

#include <curl/curl.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace trelvix::test {

struct TFetchOptions {
  std::string Method = "GET";          // "HEAD" asks without a body
  std::vector<std::string> Headers{};  // "Name: value"
  std::string SourceAddress{};         // the local address to connect from; empty: any
  long TimeoutMs = 20000;
  // Takes the body piece by piece in place of collecting it; false stops the transfer.
  std::function<bool(const char* data, size_t size)> Sink{};
};

struct TFetchResult {
  CURLcode Code = CURLE_OK;
  long Status = 0;
  std::string Body;
  std::map<std::string, std::string> Headers;  // names in lower case
  size_t BodyBytes = 0;
  long NewConnections = 0;  // 0: the request went over a connection kept from before

  std::string Header(const std::string& lower_name) const {
    const auto it = Headers.find(lower_name);
    return it == Headers.end() ? std::string() : it->second;
  }
};

class TCurl {
 public:
  TCurl();
  ~TCurl();
  TCurl(const TCurl&) = delete;
  TCurl& operator=(const TCurl&) = delete;

  TFetchResult Fetch(const std::string& url, const TFetchOptions& options = {});

 private:
  struct Deleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
  };
  std::unique_ptr<CURL, Deleter> FEasy;
};

// One request on a connection of its own.
TFetchResult Fetch(const std::string& url, const TFetchOptions& options = {});

}  // namespace trelvix::test
