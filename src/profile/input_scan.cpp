/*
 * Finds video files in a folder, optionally descending into subfolders. Files are matched by
 * lower-cased extension, and hidden names and names matching the program's own output pattern are
 * skipped. Names are sorted in natural order, with numbers compared by value. Each candidate path
 * is then passed to the caller's is_video test and recorded with its folder relative to the
 * scanned one. Read errors are collected into the scan instead of being thrown, and a folder that
 * fails adds nothing while the rest of the scan goes on.
 */
#include "profile/input_scan.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <regex>

namespace trelvix::profile {
namespace {

namespace fs = std::filesystem;

// The extensions of the window's "Video Files" filter, plus today's common ones.
constexpr const char* kVideoExtensions[] = {
    "avi",  "avm", "asf", "wmv", "avs", "flv",  "mkv", "mov", "3gp",  "mp4", "m4v",  "mpg",
    "mpeg", "dat", "ogm", "vob", "rm",  "rmvb", "ts",  "tp",  "m2ts", "mts", "webm", "ogv"};

// The extensions of the window's "Audio Files" filter, plus today's common ones.
constexpr const char* kAudioExtensions[] = {"mp3",  "aac", "wav", "wma", "flac", "m4a", "mka",
                                            "mp2",  "mpa", "mpc", "ape", "ofr",  "ogg", "oga",
                                            "opus", "ra",  "wv",  "tta", "ac3",  "dts"};

// Drops the dot and lower-cases the extension, so "Clip.MKV" gives "mkv", and a name without an
// extension gives "".
std::string LowerExtension(const std::string& file_name) {
  const std::string ext = fs::path(file_name).extension().string();
  std::string lower;
  for (size_t i = ext.empty() ? 0 : 1; i < ext.size(); ++i)
    lower += static_cast<char>(std::tolower(static_cast<unsigned char>(ext[i])));
  return lower;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

void ScanInto(const fs::path& folder, const std::string& relative, bool recursive,
              const std::function<bool(const std::string&)>& is_video, TFolderScan& scan) {
  std::error_code ec;
  // The error_code overloads keep a bad folder from throwing.
  fs::directory_iterator it(folder, ec);
  if (ec) {
    scan.Errors.push_back("cannot read folder " + folder.string() + ": " + ec.message());
    return;
  }
  std::vector<std::string> files, folders;
  // increment(ec) reports a failure mid-listing; the loop stops and the check below drops
  // everything found in this folder.
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    // Hidden names are skipped, which includes the dot-prefixed work files of unfinished
    // conversions.
    if (name.empty() || name[0] == '.') continue;
    std::error_code kind_ec;
    // Symbolic links to folders are not entered, while links to files still count as regular
    // files. Errors from these checks just count as false.
    if (it->is_directory(kind_ec) && !it->is_symlink(kind_ec)) {
      if (recursive) folders.push_back(name);
    } else if (it->is_regular_file(kind_ec) && IsVideoFileName(name) && !IsOwnOutputName(name)) {
      files.push_back(name);
    }
  }
  if (ec) {
    scan.Errors.push_back("cannot read folder " + folder.string() + ": " + ec.message());
    return;
  }
  // Sorting makes the result order independent of how the file system lists entries.
  std::sort(files.begin(), files.end(), NameOrderLess);
  std::sort(folders.begin(), folders.end(), NameOrderLess);
  // A folder's own files come before those of its subfolders, so the scan is depth-first in name
  // order.
  for (const std::string& name : files) {
    const std::string path = (folder / name).string();
    if (is_video(path)) scan.Videos.push_back({path, relative});
  }
  // Relative folders are joined with '/', for example "a" then "a/b".
  for (const std::string& name : folders)
    ScanInto(folder / name, relative.empty() ? name : relative + "/" + name, recursive, is_video,
             scan);
}

}  // namespace

bool IsVideoFileName(const std::string& file_name) {
  const std::string ext = LowerExtension(file_name);
  return std::any_of(std::begin(kVideoExtensions), std::end(kVideoExtensions),
                     [&](const char* known) { return ext == known; });
}

bool IsAudioFileName(const std::string& file_name) {
  const std::string ext = LowerExtension(file_name);
  return std::any_of(std::begin(kAudioExtensions), std::end(kAudioExtensions),
                     [&](const char* known) { return ext == known; });
}

bool IsOwnOutputName(const std::string& file_name) {
  // Must match the whole file name and is case-sensitive. It accepts an optional "_<digits>"
  // before the closing parenthesis.
  static const std::regex own(R"(.*_\(Trelvix(_[0-9]+)?\)_iphone\.mp4)");
  return std::regex_match(fs::path(file_name).filename().string(), own);
}

// Compares in natural order, without regard to case. For example "ep2" sorts before "ep10",
// because the digit runs are compared as numbers.
bool NameOrderLess(const std::string& a, const std::string& b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (IsDigit(a[i]) && IsDigit(b[j])) {
      // Compare the two numbers by value: without leading zeros, the longer is larger.
      size_t ei = i, ej = j;
      while (ei < a.size() && IsDigit(a[ei])) ++ei;
      while (ej < b.size() && IsDigit(b[ej])) ++ej;
      size_t si = i, sj = j;
      while (si + 1 < ei && a[si] == '0') ++si;
      while (sj + 1 < ej && b[sj] == '0') ++sj;
      // A longer run of significant digits is a larger number, for example "9" against "10":
      // lengths 1 and 2, so "9" is less.
      if (ei - si != ej - sj) return ei - si < ej - sj;
      const int c = a.compare(si, ei - si, b, sj, ej - sj);
      // Runs of equal length compare digit by digit, and equal numbers such as "02" and "2" move
      // on to the rest of the names.
      if (c != 0) return c < 0;
      i = ei;
      j = ej;
      continue;
    }
    const int ca = std::tolower(static_cast<unsigned char>(a[i]));
    const int cb = std::tolower(static_cast<unsigned char>(b[j]));
    if (ca != cb) return ca < cb;
    ++i;
    ++j;
  }
  // When one name is used up first, it is a prefix of the other and sorts first, so "a" sorts
  // before "ab".
  if (a.size() - i != b.size() - j) return a.size() - i < b.size() - j;
  return a < b;  // names that differ only in case or leading zeros keep a fixed order
}

TFolderScan ScanFolder(const std::string& folder, bool recursive,
                       const std::function<bool(const std::string&)>& is_video) {
  TFolderScan scan;
  // The top folder's files get an empty relative folder.
  ScanInto(fs::path(folder), "", recursive, is_video, scan);
  return scan;
}

}  // namespace trelvix::profile
