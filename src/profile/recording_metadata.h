// What an iPhone file keeps of where and when its input was recorded: the recording date (the
// container's "creation_time" and Apple's "com.apple.quicktime.creationdate"), the place (ISO
// 6709 text such as "+52.2297+021.0122+100.000/") and the camera's make and model. The phone's
// photo library sorts and maps a clip by them. Any thread.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct AVFormatContext;

namespace trelvix::profile {

inline constexpr char kAppleCreationDate[] = "com.apple.quicktime.creationdate";
inline constexpr char kAppleLocation[] = "com.apple.quicktime.location.ISO6709";
inline constexpr char kAppleMake[] = "com.apple.quicktime.make";
inline constexpr char kAppleModel[] = "com.apple.quicktime.model";

using TMetadataList = std::vector<std::pair<std::string, std::string>>;

// The output metadata that carries the input's recording facts over, from the input's metadata
// (keys as the demuxer names them). A date only in Apple's form also becomes "creation_time"
// (the container's own date, in UTC); a place in either form is written in both. Empty when the
// input has none of them: the output then takes the time of the conversion.
TMetadataList RecordingMetadata(const std::map<std::string, std::string>& input);

// Whether the list holds keys that only the keyed metadata box of an MP4 can carry.
bool NeedsKeyedMetadata(const TMetadataList& list);

// "2023-05-01T12:30:00+0200" (Apple's form; "+02:00", "Z" or no zone, meaning UTC, too) as
// the container's "2023-05-01T10:30:00.000000Z"; nullopt for a text that is not such a date.
std::optional<std::string> UtcDateOf(const std::string& date);

// The file's metadata as a map (empty for none).
std::map<std::string, std::string> FileMetadata(const AVFormatContext* ic);

}  // namespace trelvix::profile
