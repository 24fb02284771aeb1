// What the caller tells the server about one file it serves: the file itself and its description
// for the page. The server reads nothing from the file but its bytes and its size.
#pragma once

#include <cstdint>
#include <string>

namespace trelvix::serve {

struct TServedFile {
  std::string Path;         // a finished file, opened anew for every request
  std::string Name;         // shown on the page and given to a download (UTF-8)
  int64_t DurationUs = -1;  // -1: unknown
  std::string Picture;      // a JPEG picture from the file; empty: none
};

}  // namespace trelvix::serve
