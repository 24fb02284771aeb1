/*
 * Carries an input's recording facts over to the output's metadata, and turns Apple's local-time
 * dates into the container's UTC form. FileMetadata copies a demuxer's dictionary into a map.
 * RecordingMetadata looks keys up in that map through Find, which treats empty or multi-line
 * values as absent, and emits pairs in a fixed order: creation_time, Apple's date, both place
 * keys, then make and model. NeedsKeyedMetadata then tells the writer whether any Apple-prefixed
 * key is in the list.
 */
#include "profile/recording_metadata.h"

#include <cstdio>
#include <ctime>

extern "C" {
#include <libavformat/avformat.h>
}

#include "media/ffapi.h"

namespace trelvix::profile {
namespace {

// A value that is one plain line: the output record carries it as a line of its own, so a
// line break (or its written form) would end it early and start another.
bool OneLine(const std::string& v) {
  for (const char c : v)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  // Control bytes and DEL catch raw line breaks; the "<CRLF>" search catches the written form.
  return v.find("<CRLF>") == std::string::npos;
}

const std::string* Find(const std::map<std::string, std::string>& m, const char* key) {
  const auto it = m.find(key);
  // A missing, empty or multi-line value counts as absent, so the caller can fall back to another
  // key.
  return it != m.end() && !it->second.empty() && OneLine(it->second) ? &it->second : nullptr;
}

}  // namespace

std::optional<std::string> UtcDateOf(const std::string& date) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, used = 0;
  // %n stores how many characters the six fields used, so the zone can be read from that point. It
  // is not counted in sscanf's return value, which is why the test is for 6.
  if (std::sscanf(date.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &y, &mo, &d, &h, &mi, &s, &used) != 6)
    return std::nullopt;
  // A second of 60 is let through for a leap second; timegm normalises it into the next minute.
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60 || y < 1900)
    return std::nullopt;
  std::string rest = date.substr(static_cast<size_t>(used));
  // Fractions of a second are dropped.
  if (!rest.empty() && rest[0] == '.') {
    size_t i = 1;
    while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9') ++i;
    rest = rest.substr(i);
  }
  int offset_minutes = 0;
  if (rest.empty() || rest == "Z") {
    offset_minutes = 0;
  } else if (rest[0] == '+' || rest[0] == '-') {
    int oh = 0, om = 0, n = 0;
    const char* z = rest.c_str() + 1;
    if (std::sscanf(z, "%2d:%2d%n", &oh, &om, &n) == 2 && z[n] == '\0') {
    } else if (std::sscanf(z, "%2d%2d%n", &oh, &om, &n) == 2 && z[n] == '\0') {
    } else if (std::sscanf(z, "%2d%n", &oh, &n) == 1 && z[n] == '\0') {
      om = 0;
    } else {
      return std::nullopt;
    }
    if (oh > 14 || om > 59) return std::nullopt;
    // Example: "+0200" gives oh 2 and om 0, so +120 minutes. Subtracting that from 12:30 local
    // gives 10:30 UTC.
    offset_minutes = (rest[0] == '-' ? -1 : 1) * (oh * 60 + om);
  } else {
    return std::nullopt;
  }
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  const std::time_t utc = timegm(&tm) - static_cast<std::time_t>(offset_minutes) * 60;
  std::tm out{};
  gmtime_r(&utc, &out);
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S.000000Z", &out);
  return std::string(buf);
}

TMetadataList RecordingMetadata(const std::map<std::string, std::string>& input) {
  TMetadataList out;
  const std::string* created = Find(input, "creation_time");
  const std::string* apple_date = Find(input, kAppleCreationDate);
  // The container's own date wins. Apple's date is converted only when there is none, and an
  // unparsable one gives no creation_time, though it is still copied under its own key below.
  if (created) {
    out.emplace_back("creation_time", *created);
  } else if (apple_date) {
    if (const std::optional<std::string> utc = UtcDateOf(*apple_date))
      out.emplace_back("creation_time", *utc);
  }
  if (apple_date) out.emplace_back(kAppleCreationDate, *apple_date);
  const std::string* place = Find(input, kAppleLocation);
  if (!place) place = Find(input, "location");
  if (place) {
    // A place found under either key is written under both keys.
    out.emplace_back("location", *place);
    out.emplace_back(kAppleLocation, *place);
  }
  const std::pair<const char*, const char*> camera[] = {{kAppleMake, "make"},
                                                        {kAppleModel, "model"}};
  for (const auto& [apple, plain] : camera) {
    const std::string* v = Find(input, apple);
    if (!v) v = Find(input, plain);
    // Make and model are written only under Apple's keys, whichever key supplied them.
    if (v) out.emplace_back(apple, *v);
  }
  return out;
}

bool NeedsKeyedMetadata(const TMetadataList& list) {
  for (const auto& [key, value] : list)
    if (key.rfind("com.apple.quicktime.", 0) == 0) return true;
  return false;
}

std::map<std::string, std::string> FileMetadata(const AVFormatContext* ic) {
  std::map<std::string, std::string> out;
  if (!ic) return out;
  const AVDictionaryEntry* e = nullptr;
  while ((e = ff::av_dict_get(ic->metadata, "", e, AV_DICT_IGNORE_SUFFIX))) out[e->key] = e->value;
  return out;
}

}  // namespace trelvix::profile
