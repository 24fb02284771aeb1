/*
 * Makes, checks and masks the random token that starts every server address. NewAccessToken reads
 * 16 random bytes from the kernel and writes them as hex, the server compares incoming tokens with
 * TokensEqual, and MaskTokenInPath hides the token before a path is logged.
 */
#include "serve/access_token.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <stdexcept>

namespace trelvix::serve {

std::string NewAccessToken() {
  std::array<uint8_t, kTokenHexDigits / 2> bytes{};
  size_t got = 0;
  // getrandom may return fewer bytes than asked, or fail with EINTR when a signal arrives; both
  // cases just retry for the bytes still missing.
  while (got < bytes.size()) {
    const ssize_t n = getrandom(bytes.data() + got, bytes.size() - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("no random numbers for the access token");
    }
    got += static_cast<size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  token.reserve(kTokenHexDigits);
  for (const uint8_t b : bytes) {
    // High nibble first: byte 0x3c becomes "3c".
    token.push_back(kHex[b >> 4]);
    token.push_back(kHex[b & 15]);
  }
  return token;
}

bool IsTokenShaped(std::string_view candidate) {
  if (candidate.size() != kTokenHexDigits) return false;
  for (const char c : candidate)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

bool TokensEqual(std::string_view expected, std::string_view candidate) {
  // Every byte of `expected` is looked at whatever the candidate holds; a candidate of another
  // length is compared against itself in its place, so that the loop takes the same time.
  const bool same_length = expected.size() == candidate.size();
  const std::string_view other = same_length ? candidate : expected;
  // volatile keeps each step a real store, so the loop is not cut short once a difference is
  // found.
  volatile uint8_t diff = same_length ? 0 : 1;
  for (size_t i = 0; i < expected.size(); ++i)
    diff = diff | static_cast<uint8_t>(expected[i] ^ other[i]);
  return diff == 0;
}

std::string MaskTokenInPath(std::string_view path) {
  // "" and "/" come back unchanged; "/abc" becomes "/[token]".
  if (path.empty() || path[0] != '/' || path.size() == 1) return std::string(path);
  const size_t end = path.find('/', 1);
  std::string masked = "/[token]";
  if (end != std::string_view::npos) masked += path.substr(end);
  return masked;
}

}  // namespace trelvix::serve
