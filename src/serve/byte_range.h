// The Range header of a request for a file of a known size, as a media player asks for it: one
// range "bytes=a-b", "bytes=a-" or "bytes=-n". A request with several ranges, another unit or a
// header that does not parse gets the whole file (a server may ignore a Range header); a range
// that starts at or beyond the end, or an empty suffix, cannot be satisfied.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace trelvix::serve {

struct TByteRange {
  enum TKind { brWhole, brPartial, brUnsatisfiable };
  TKind Kind = brWhole;
  uint64_t First = 0;  // brPartial: the first byte sent
  uint64_t Last = 0;   // brPartial: the last byte sent (inclusive, below the size)

  uint64_t Length() const { return Last - First + 1; }
};

// `header`: the Range header's value, or nothing when the request has none.
TByteRange ParseByteRange(std::optional<std::string_view> header, uint64_t size);
// "bytes FIRST-LAST/SIZE" for a partial answer, "bytes */SIZE" for an unsatisfiable one.
std::string ContentRange(const TByteRange& range, uint64_t size);

}  // namespace trelvix::serve
