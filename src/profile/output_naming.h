// Where a converted file goes: next to its input, named after it.
#pragma once

#include <functional>
#include <string>

namespace trelvix::profile {

// The longest output file name in bytes: the file systems' 255, less the room the hidden work
// name takes ("." before, ".part" after).
inline constexpr size_t kMaxOutputNameBytes = 255 - 6;

// base + "_(Trelvix)" + ext, or base + "_(Trelvix_n)" + ext with the first n = 1, 2, ... whose
// file does not exist; base is the input's full name without its last extension. `exists`
// defaults to a file-system check (replaceable for tests). A base whose name would make the
// output's name longer than kMaxOutputNameBytes is cut (at a character boundary) to fit.
std::string OutputFileName(const std::string& input, const std::string& file_ext,
                           const std::function<bool(const std::string&)>& exists = {});

}  // namespace trelvix::profile
