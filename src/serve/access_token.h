// The secret part of every address the server hands out: 128 random bits as 32 lower-case hex
// digits, compared in constant time, and masked wherever a request is written down.
#pragma once

#include <string>
#include <string_view>

namespace trelvix::serve {

inline constexpr size_t kTokenHexDigits = 32;

// A new token from the kernel's random source (getrandom). Throws std::runtime_error when the
// source fails, which leaves no way to make an unguessable address.
std::string NewAccessToken();
// True when `candidate` has the form of a token (32 lower-case hex digits), right or wrong.
bool IsTokenShaped(std::string_view candidate);
// True when the two are equal; the time taken depends on the length of `expected` only, not on
// where the texts differ.
bool TokensEqual(std::string_view expected, std::string_view candidate);
// `path` with its first segment (where the token goes) replaced by "[token]": "/abc/play/1" ->
// "/[token]/play/1". A path without a first segment is returned as it is.
std::string MaskTokenInPath(std::string_view path);

}  // namespace trelvix::serve
