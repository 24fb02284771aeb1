/*
 * Maps each quality level to its lower-case name and back. Parsing tries the three levels in turn
 * and compares case-insensitively against the same strings QualityName returns, so both directions
 * always agree.
 */
#include "profile/quality_name.h"

#include <strings.h>

namespace trelvix::profile {

bool ParseQuality(const std::string& text, TQuality& quality) {
  for (const TQuality q : {TQuality::Hi, TQuality::Lo, TQuality::Hd})
    if (::strcasecmp(text.c_str(), QualityName(q)) == 0) {
      quality = q;
      return true;
    }
  return false;
}

const char* QualityName(TQuality quality) {
  switch (quality) {
    case TQuality::Lo:
      return "lo";
    case TQuality::Hd:
      return "hd";
    case TQuality::Hi:
      break;
  }
  // Hi ends up here, and so does any value outside the three enumerators.
  return "hi";
}

}  // namespace trelvix::profile
