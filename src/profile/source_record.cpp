/*
 * Writes, reads and changes the text an output keeps about its source video. SourceRecordText and
 * ParseSourceRecord turn a record into its fixed text and back. SourceRecordOf and RecordNames
 * compare a record with the source file as it is on disk now. ReadSourceRecord opens an output
 * through a decoder and parses its description metadata. MarkOutputStopped rewrites the prefix of
 * the record inside a finished file from the whole form to the partial form, without moving any
 * other byte.
 */
#include "profile/source_record.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "decoder/custom_decoder.h"
#include "media/ffapi.h"

namespace trelvix::profile {
namespace {

namespace fs = std::filesystem;

// "in full" and "in part" have the same length, so that a stop can be marked in place.
constexpr char kWholePrefix[] = "Converted in full from ";
constexpr char kPartPrefix[] = "Converted in part from ";
// MarkOutputStopped depends on this. A longer prefix would overwrite the bytes after it, and a
// shorter one would leave part of the old text behind.
static_assert(sizeof(kWholePrefix) == sizeof(kPartPrefix));
constexpr char kSizeOpen[] = " (";
constexpr char kSizeClose[] = " bytes)";

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

std::string SourceRecordText(const TSourceRecord& record) {
  std::string name = record.Name;
  std::replace_if(
      name.begin(), name.end(), [](char c) { return c == '\n' || c == '\r'; }, '?');
  return (record.Whole ? kWholePrefix : kPartPrefix) + name + kSizeOpen +
         std::to_string(record.Size) + kSizeClose;
}

std::optional<TSourceRecord> ParseSourceRecord(const std::string& text) {
  TSourceRecord record;
  const std::string whole(kWholePrefix), part(kPartPrefix), close(kSizeClose);
  size_t start = 0;
  if (text.starts_with(whole)) {
    start = whole.size();
  } else if (text.starts_with(part)) {
    start = part.size();
    record.Whole = false;
  } else {
    return std::nullopt;
  }
  if (!text.ends_with(close)) return std::nullopt;
  // rfind picks the last " (", so a name containing " (" keeps it. Example: "Converted in full
  // from a (b).mkv (12 bytes)" gives the name "a (b).mkv" and the size 12.
  const size_t open = text.rfind(kSizeOpen);
  if (open == std::string::npos || open <= start) return std::nullopt;
  const size_t digits_at = open + std::string(kSizeOpen).size();
  const size_t digits_end = text.size() - close.size();
  // At least one digit and at most 20, which is the length of the largest 64-bit value.
  if (digits_end <= digits_at || digits_end - digits_at > 20) return std::nullopt;
  uint64_t size = 0;
  for (size_t i = digits_at; i < digits_end; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    size = size * 10 + static_cast<uint64_t>(text[i] - '0');
  }
  record.Name = text.substr(start, open - start);
  record.Size = size;
  return record;
}

std::optional<TSourceRecord> SourceRecordOf(const std::string& video) {
  std::error_code ec;
  const uintmax_t size = fs::file_size(video, ec);
  if (ec) return std::nullopt;
  return TSourceRecord{fs::path(video).filename().string(), size, true};
}

bool RecordNames(const TSourceRecord& record, const std::string& video) {
  const std::optional<TSourceRecord> now = SourceRecordOf(video);
  if (!now) return false;
  // The record's text replaced line breaks; compare the name as it was written.
  return ParseSourceRecord(SourceRecordText(*now)).value_or(TSourceRecord{}).Name == record.Name &&
         now->Size == record.Size;
}

std::optional<TSourceRecord> ReadSourceRecord(decoder::TCustomDecoder& probe,
                                              const std::string& output) {
  if (!probe.LoadFile(output)) return std::nullopt;
  std::optional<TSourceRecord> record;
  // A file that loads but has no description key yields nullopt, and so does a description that
  // does not parse.
  if (const AVFormatContext* ctx = probe.FileHandle())
    if (const AVDictionaryEntry* e = ff::av_dict_get(ctx->metadata, kSourceRecordKey, nullptr, 0))
      record = ParseSourceRecord(e->value);
  // The file is closed on every path after a successful load, whether or not a record was found.
  probe.CloseFile();
  return record;
}

bool MarkOutputStopped(const std::string& output, std::string& error) {
  std::unique_ptr<std::FILE, FileCloser> f(std::fopen(output.c_str(), "r+b"));
  if (!f) {
    error = "cannot open " + output + " to mark it as stopped";
    return false;
  }
  // The MP4 muxer writes the metadata into the index at the end of the file: search backwards.
  const std::string needle(kWholePrefix);
  // The file is read in 64 KiB chunks, working back from its end.
  constexpr long kChunk = 1 << 16;
  if (std::fseek(f.get(), 0, SEEK_END) != 0) {
    error = "cannot read " + output;
    return false;
  }
  const long size = std::ftell(f.get());
  std::vector<char> buf;
  for (long end = size; end > 0;) {
    const long begin = std::max(0L, end - kChunk);
    // Each read reaches needle length minus one bytes past `end`, so a record split across a chunk
    // boundary is still found whole. Example: for a 100000-byte file, the first read covers 34464
    // to 100000, and the next covers 0 to 34464 plus 22 bytes.
    const long length = std::min(size, end + static_cast<long>(needle.size()) - 1) - begin;
    buf.resize(static_cast<size_t>(length));
    if (std::fseek(f.get(), begin, SEEK_SET) != 0 ||
        std::fread(buf.data(), 1, buf.size(), f.get()) != buf.size()) {
      error = "cannot read " + output;
      return false;
    }
    // find_end gives the last match within the chunk. Because chunks are taken from the end, the
    // last whole record in the file is the one changed.
    const auto hit = std::find_end(buf.begin(), buf.end(), needle.begin(), needle.end());
    if (hit != buf.end()) {
      const long at = begin + static_cast<long>(hit - buf.begin());
      const std::string part(kPartPrefix);
      // Only the prefix is overwritten; the name and size after it stay as they are.
      if (std::fseek(f.get(), at, SEEK_SET) != 0 ||
          std::fwrite(part.data(), 1, part.size(), f.get()) != part.size() ||
          std::fflush(f.get()) != 0) {
        error = "cannot mark " + output + " as stopped";
        return false;
      }
      return true;
    }
    end = begin;
  }
  // A file whose record already reads "in part" also ends here.
  error = output + " holds no record of its source";
  return false;
}

}  // namespace trelvix::profile
