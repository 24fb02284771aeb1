/*
 * Turns a Range header into a TByteRange clamped to a file's size, and formats the matching
 * Content-Range value. The parser accepts only one range, ignores spaces and tabs around its
 * parts, and falls back to the whole file on anything it cannot read.
 */
#include "serve/byte_range.h"

#include <cctype>
#include <limits>

namespace trelvix::serve {
namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Decimal digits only; a value beyond 64 bits saturates (it lies beyond any file anyway).
std::optional<uint64_t> Number(std::string_view s) {
  // An empty text or any non-digit, such as a sign, gives nothing.
  if (s.empty()) return std::nullopt;
  uint64_t value = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Saturating here turns "99999999999999999999" into the largest value instead of wrapping
    // round to a small one.
    if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10)
      value = std::numeric_limits<uint64_t>::max();
    else
      value = value * 10 + digit;
  }
  return value;
}

// prefix must be written in lower case; only s is folded.
bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  return true;
}

}  // namespace

TByteRange ParseByteRange(std::optional<std::string_view> header, uint64_t size) {
  TByteRange whole;
  if (!header) return whole;
  std::string_view value = Trim(*header);
  if (!StartsWithNoCase(value, "bytes=")) return whole;
  value = Trim(value.substr(6));
  if (value.find(',') != std::string_view::npos) return whole;
  const size_t dash = value.find('-');
  if (dash == std::string_view::npos) return whole;
  const std::string_view first_text = Trim(value.substr(0, dash));
  const std::string_view last_text = Trim(value.substr(dash + 1));
  TByteRange unsatisfiable{TByteRange::brUnsatisfiable};
  // For a size of 1000, "-200" gives 800-999, and "-5000" gives the whole file as 0-999.
  if (first_text.empty()) {  // "-n": the last n bytes
    const std::optional<uint64_t> n = Number(last_text);
    if (!n) return whole;
    if (*n == 0 || size == 0) return unsatisfiable;
    return {TByteRange::brPartial, *n >= size ? 0 : size - *n, size - 1};
  }
  const std::optional<uint64_t> first = Number(first_text);
  if (!first) return whole;
  // An open end such as "500-" runs to the last byte. A larger asked end, such as "500-2000" on
  // 1000 bytes, is cut to 999, while "600-500" is ignored and sends the whole file.
  uint64_t last = size == 0 ? 0 : size - 1;
  if (!last_text.empty()) {
    const std::optional<uint64_t> asked = Number(last_text);
    if (!asked || *asked < *first) return whole;
    if (*asked < last) last = *asked;
  }
  // A size of 0 makes every range unsatisfiable, since first is then always at or beyond the end.
  if (*first >= size) return unsatisfiable;
  return {TByteRange::brPartial, *first, last};
}

std::string ContentRange(const TByteRange& range, uint64_t size) {
  if (range.Kind == TByteRange::brPartial)
    return "bytes " + std::to_string(range.First) + "-" + std::to_string(range.Last) + "/" +
           std::to_string(size);
  return "bytes */" + std::to_string(size);
}

}  // namespace trelvix::serve
