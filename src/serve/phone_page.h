// The page the phone opens: every served file with its name, size, duration and picture; the
// picture and a "Play" link open the file in the phone's own player, "Save" downloads it. Plain
// HTML with a little inline style, sized for a phone's screen; no script.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace trelvix::serve {

struct TPageEntry {
  size_t Number = 0;  // the file's number in the addresses play/N, save/N, picture/N
  std::string Name;   // UTF-8, escaped by the page
  uint64_t Size = 0;
  int64_t DurationUs = -1;  // -1: not shown
  bool HasPicture = false;
  bool Available = true;  // false: the file has gone; shown without links
};

// `other_addresses`: further addresses of the page (full http:// addresses) named at its foot.
std::string PhonePage(const std::vector<TPageEntry>& entries,
                      const std::vector<std::string>& other_addresses);

// Text for HTML content and attribute values: & < > " ' escaped.
std::string HtmlEscape(std::string_view text);
// "512 bytes", "1.5 KB", "23.4 MB", "1.2 GB" (units of 1000).
std::string SizeText(uint64_t bytes);
// "0:42", "12:05", "1:02:03"; empty for a negative duration.
std::string DurationText(int64_t microseconds);

}  // namespace trelvix::serve
