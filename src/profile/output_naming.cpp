#include "profile/output_naming.h"

#include <filesystem>

namespace trelvix::profile {
namespace {

// Cuts `stem` to at most `bytes` bytes without splitting a UTF-8 sequence.
void CutUtf8(std::string& stem, size_t bytes) {
  if (stem.size() <= bytes) return;
  size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(stem[end]) & 0xC0) == 0x80) --end;
  stem.erase(end);
}

}  // namespace

std::string OutputFileName(const std::string& input, const std::string& file_ext,
                           const std::function<bool(const std::string&)>& exists) {
  const auto file_exists = [&](const std::string& name) {
    if (exists) return exists(name);
    std::error_code ec;
    return std::filesystem::exists(name, ec);
  };
  std::string base = input;
  const size_t slash = base.rfind('/');
  const size_t dot = base.rfind('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)) base.erase(dot);
  // A name near the file system's limit is shortened so that the output's name, numbered and
  // with its work-name additions, still fits.
  const size_t stem_start = slash == std::string::npos ? 0 : slash + 1;
  const size_t longest_suffix = std::string("_(Trelvix_9999)").size() + file_ext.size();
  if (base.size() - stem_start + longest_suffix > kMaxOutputNameBytes) {
    std::string stem = base.substr(stem_start);
    CutUtf8(stem, kMaxOutputNameBytes - longest_suffix);
    base = base.substr(0, stem_start) + stem;
  }
  std::string name = base + "_(Trelvix)" + file_ext;
  for (int n = 1; file_exists(name); ++n)
    name = base + "_(Trelvix_" + std::to_string(n) + ")" + file_ext;
  return name;
}

}  // namespace trelvix::profile
