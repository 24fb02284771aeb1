// What each output records of the video it was made from: the source file's name and size and
// whether the conversion went to the end or was stopped early. The record is one metadata text
// of the output ("Converted in full from film.mkv (734003 bytes)"), written when the output is
// created; an output whose conversion was stopped is marked in place afterwards ("in part").
// It lets a later run tell which videos already have a whole output (film.mkv and film.avi
// apart) and which need converting again. Main thread (the reading probes with the decoder).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace trelvix::decoder {
class TCustomDecoder;
}

namespace trelvix::profile {

// The output's metadata key that holds the record: the MP4 muxer keeps only known keys.
inline constexpr char kSourceRecordKey[] = "description";

struct TSourceRecord {
  std::string Name;  // the source's file name, without its folder
  uint64_t Size = 0;
  bool Whole = true;  // false: the conversion was stopped before the end
  bool operator==(const TSourceRecord&) const = default;
};

// The record's text, and back (nullopt for any other text). Line breaks in the name become "?",
// since the record travels in an option line.
std::string SourceRecordText(const TSourceRecord& record);
std::optional<TSourceRecord> ParseSourceRecord(const std::string& text);

// The record a conversion of `video` writes (Whole); nullopt when the file cannot be read.
std::optional<TSourceRecord> SourceRecordOf(const std::string& video);

// Whether a record names `video` as it is now (name and size).
bool RecordNames(const TSourceRecord& record, const std::string& video);

// The record an existing output carries (nullopt: none, or the file does not open). `probe` is
// a decoder with its libraries loaded; the file is closed again.
std::optional<TSourceRecord> ReadSourceRecord(decoder::TCustomDecoder& probe,
                                              const std::string& output);

// Marks a finalised output's record as stopped early, in place (the text keeps its length).
// False with `error` set when the file cannot be changed or holds no whole record.
bool MarkOutputStopped(const std::string& output, std::string& error);

}  // namespace trelvix::profile
